"""The served page in headless Chromium driven by Selenium: a FASTA record typed in and folded
shows its pair count, its count and its pictures; bad input shows its message. Run by ctest
as: page_test.py RNA_FOLD_BINARY; exits 77 (skipped) only when Chromium or its driver is
missing. With RNA_FOLD_SCREENSHOT=PATH set, the screenshot is also copied there."""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

SKIPPED = 77
CHROMIUM = shutil.which("chromium") or shutil.which("chromium-browser")
DRIVER = shutil.which("chromedriver")
try:
    from selenium import webdriver
    from selenium.webdriver.chrome.options import Options
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.support.ui import WebDriverWait
except ImportError:
    webdriver = None

# Generous waits, ended as soon as their condition holds, for a loaded machine.
WAIT_SECONDS = 120
TRNA = "GGGCCCGUAGCUUAGCUCGGUAGAGCGCUCGGCUCAUAACCGAGUGGUCAGGGGUUCAAAUCCCCUCGGGCCCA"


class Served_Page(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory(prefix="rna_fold_page_")
        cls.server = subprocess.Popen([BINARY, "--serve", "--port", "0"], cwd=cls.folder.name,
                                      stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        line = cls.server.stderr.readline().decode()
        assert line.startswith("Serving on http://127.0.0.1:"), line
        cls.url = line.split()[-1]
        options = Options()
        for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", "--no-proxy-server",
                         "--disable-dev-shm-usage", "--window-size=1280,1500",
                         "--user-data-dir=" + os.path.join(cls.folder.name, "profile")):
            options.add_argument(argument)
        options.binary_location = CHROMIUM
        service = Service(DRIVER, log_path=os.path.join(cls.folder.name, "driver.log"))
        cls.browser = webdriver.Chrome(service=service, options=options)
        cls.browser.set_page_load_timeout(WAIT_SECONDS)

    @classmethod
    def tearDownClass(cls):
        cls.browser.quit()
        cls.server.send_signal(signal.SIGTERM)
        cls.server.wait(WAIT_SECONDS)
        cls.folder.cleanup()

    def fold(self, text):
        self.browser.get(self.url)
        box = self.browser.find_element(By.ID, "sequence")
        box.clear()
        box.send_keys(text)
        self.browser.find_element(By.ID, "fold").click()
        result = self.browser.find_element(By.ID, "result")
        WebDriverWait(self.browser, WAIT_SECONDS).until(
            lambda _: result.text and "Folding" not in result.text)
        return result

    def test_a_record_shows_its_pairs_count_structure_and_pictures(self):
        result = self.fold(">trna transfer RNA\n" + TRNA + "\n")
        self.assertIn("27 pairs", result.text)
        self.assertIn("104 optimal structures", result.text)
        lines = [s.text for s in result.find_elements(By.CSS_SELECTOR, ".dot-bracket")]
        self.assertEqual(len(lines), 1)
        self.assertTrue(lines[0].endswith("  (27)"), lines[0])
        for view in ("radial", "arc", "dotplot"):
            pairs = result.find_elements(By.CSS_SELECTOR, "figure.%s svg .bp" % view)
            self.assertGreaterEqual(len(pairs), 27, view)
        self.assertEqual(len(result.find_elements(By.CSS_SELECTOR, "figure.table canvas")), 1)
        self.assertIn("pair frequencies among all optimal structures",
                      result.find_element(By.CSS_SELECTOR, "figure.dotplot figcaption").text)
        # Pointing at a pair of the dot plot highlights it in every view.
        dot = result.find_elements(By.CSS_SELECTOR, "figure.dotplot svg rect.bp")[-1]
        ActionChains(self.browser).move_to_element(dot).perform()
        i, j = dot.get_attribute("data-i"), dot.get_attribute("data-j")
        lit = result.find_elements(By.CSS_SELECTOR, ".hl")
        self.assertTrue(all(e.get_attribute("data-i") == i and e.get_attribute("data-j") == j
                            for e in lit))
        self.assertGreaterEqual(len({e.find_element(By.XPATH, "ancestor::figure")
                                     .get_attribute("class") for e in lit}), 3)
        links = [a.get_attribute("download") for a in result.find_elements(By.CSS_SELECTOR, ".downloads a")]
        for suffix in (".db", ".ct", ".bpseq", ".svg"):
            self.assertTrue(any(name.endswith(suffix) for name in links), suffix)
        # Another structure is drawn and shown beside the first.
        result.find_element(By.CSS_SELECTOR, "button.another").click()
        WebDriverWait(self.browser, WAIT_SECONDS).until(
            lambda _: len(result.find_elements(By.CSS_SELECTOR, ".dot-bracket")) == 2)
        shot = os.path.join(self.folder.name, "serve.png")
        ActionChains(self.browser).move_to_element(
            result.find_elements(By.CSS_SELECTOR, "figure.radial svg line.bp")[5]).perform()
        self.browser.save_screenshot(shot)
        if os.environ.get("RNA_FOLD_SCREENSHOT"):
            shutil.copyfile(shot, os.environ["RNA_FOLD_SCREENSHOT"])

    def test_bad_input_shows_its_message(self):
        for text, words in (("GGGAAAZZZCCC", "'Z' at position 7"),
                            ("AAAA\n>late header\nCCC", "does not begin with a '>' header")):
            with self.subTest(text=text):
                result = self.fold(text)
                self.assertIn(words, result.find_element(By.ID, "error").text)
        self.browser.find_element(By.ID, "structures").clear()
        self.browser.find_element(By.ID, "structures").send_keys("two")
        self.browser.find_element(By.ID, "fold").click()
        WebDriverWait(self.browser, WAIT_SECONDS).until(
            lambda _: "structures" in self.browser.find_element(By.ID, "result").text)


if __name__ == "__main__":
    BINARY = os.path.abspath(sys.argv.pop(1))
    if webdriver is None or CHROMIUM is None or DRIVER is None:
        print("skipped: Chromium, chromedriver or python3-selenium is missing")
        sys.exit(SKIPPED)
    for variable in ("http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"):
        os.environ.pop(variable, None)
    os.environ["no_proxy"] = os.environ["NO_PROXY"] = "127.0.0.1,localhost"
    sys.exit(0 if unittest.main(exit=False, verbosity=2).result.wasSuccessful() else 1)
