"""The static page of make web in headless Chromium, served from its folder on 127.0.0.1 by a
plain file server: the tRNA folded there shows what the page served by rna_fold --serve shows,
through the build with threads where the host sends the isolation headers and through the
build of one thread where it does not, its teaching views too (a cell reached by the arrow
keys and its candidates, a step of the traceback, a branch into another optimal structure);
the page of a bad sequence shows the server's message.
Run as: static_page_test.py WEB_FOLDER RNA_FOLD_BINARY; exits 77 (skipped) only when Chromium
or its driver is missing."""

import functools
import http.server
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import unittest

SKIPPED = 77
CHROMIUM = shutil.which("chromium") or shutil.which("chromium-browser")
DRIVER = shutil.which("chromedriver")
try:
    from selenium import webdriver
    from selenium.webdriver.chrome.options import Options
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys
    from selenium.webdriver.support.ui import WebDriverWait
except ImportError:
    webdriver = None

# Generous waits, ended as soon as their condition holds, for a loaded machine.
WAIT_SECONDS = 120
TRNA = "GGGCCCGUAGCUUAGCUCGGUAGAGCGCUCGGCUCAUAACCGAGUGGUCAGGGGUUCAAAUCCCCUCGGGCCCA"


class Files(http.server.SimpleHTTPRequestHandler):
    """A plain static host of one folder, quiet; with isolated set, it sends the headers that
    make a page cross-origin isolated."""

    isolated = False

    def end_headers(self):
        if self.isolated:
            self.send_header("Cross-Origin-Opener-Policy", "same-origin")
            self.send_header("Cross-Origin-Embedder-Policy", "require-corp")
        super().end_headers()

    def log_message(self, *arguments):
        pass


class Isolated_Files(Files):
    isolated = True


def Start_Host(handler):
    host = http.server.ThreadingHTTPServer(("127.0.0.1", 0),
                                           functools.partial(handler, directory=WEB))
    threading.Thread(target=host.serve_forever, daemon=True).start()
    return host


class Static_Page(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory(prefix="rna_fold_static_")
        cls.server = subprocess.Popen([BINARY, "--serve", "--port", "0"], cwd=cls.folder.name,
                                      stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        line = cls.server.stderr.readline().decode()
        assert line.startswith("Serving on http://127.0.0.1:"), line
        cls.served = line.split()[-1]
        cls.hosts = [Start_Host(Files), Start_Host(Isolated_Files)]
        cls.plainUrl, cls.isolatedUrl = ("http://127.0.0.1:%d/" % host.server_address[1]
                                         for host in cls.hosts)
        options = Options()
        for argument in ("--headless=new", "--disable-gpu", "--no-proxy-server",
                         "--disable-dev-shm-usage", "--window-size=1280,1500",
                         "--disable-background-networking", "--no-first-run",
                         "--user-data-dir=" + os.path.join(cls.folder.name, "profile")):
            options.add_argument(argument)
        if hasattr(os, "geteuid") and os.geteuid() == 0:
            options.add_argument("--no-sandbox")
        options.binary_location = CHROMIUM
        service = Service(DRIVER, log_path=os.path.join(cls.folder.name, "driver.log"))
        cls.browser = webdriver.Chrome(service=service, options=options)
        cls.browser.set_page_load_timeout(WAIT_SECONDS)

    @classmethod
    def tearDownClass(cls):
        cls.browser.quit()
        for host in cls.hosts:
            host.shutdown()
        cls.server.send_signal(signal.SIGTERM)
        cls.server.wait(WAIT_SECONDS)
        cls.folder.cleanup()

    def fold(self, url, text):
        """Folds text on the page at url; gives the result's HTML, the addresses of its
        downloads, which name the page's host, left out."""
        self.browser.get(url)
        box = self.browser.find_element(By.ID, "sequence")
        box.clear()
        box.send_keys(text)
        self.browser.find_element(By.ID, "fold").click()
        result = self.browser.find_element(By.ID, "result")
        WebDriverWait(self.browser, WAIT_SECONDS).until(
            lambda _: result.text and "Folding" not in result.text)
        return re.sub(r'blob:[^"]*', "blob:", result.get_attribute("innerHTML"))

    def test_the_trna_shows_what_the_served_page_shows(self):
        served = self.fold(self.served, ">trna transfer RNA\n" + TRNA + "\n")
        self.assertIn("27 pairs", served)
        for url, build in ((self.plainUrl, "simd"), (self.isolatedUrl, "threads")):
            with self.subTest(build=build):
                shown = self.fold(url, ">trna transfer RNA\n" + TRNA + "\n")
                self.assertEqual(self.browser.execute_script("return rnaFoldBuild"), build)
                self.assertEqual(shown, served)

    def wait(self, condition):
        return WebDriverWait(self.browser, WAIT_SECONDS).until(lambda _: condition())

    def study(self, url):
        """Folds the tRNA on the page at url and uses its teaching views as a student would:
        the table focused, cell (30, 52) reached by the arrow keys, the traceback's next step,
        then another optimal choice at the first step that has one. Gives the cell's panel,
        the step's words and the branched structure."""
        self.fold(url, ">trna transfer RNA\n" + TRNA + "\n")
        n = len(TRNA)
        find = self.browser.find_element
        shows = lambda i, j: (find(By.ID, "cell").get_attribute("data-i") == str(i) and
                              find(By.ID, "cell").get_attribute("data-j") == str(j) and
                              self.browser.find_elements(By.CSS_SELECTOR, "#cell .candidate"))
        table = find(By.ID, "table")
        self.browser.execute_script("arguments[0].focus()", table)
        self.wait(lambda: shows(1, n))
        table.send_keys(*([Keys.ARROW_LEFT] * 22 + [Keys.ARROW_DOWN] * 29))
        self.wait(lambda: shows(30, 52))
        cell = find(By.ID, "cell").get_attribute("outerHTML")
        find(By.ID, "step-next").click()
        self.wait(lambda: find(By.ID, "step").get_attribute("data-j") == str(n - 1))
        step = find(By.ID, "step").text
        while not self.browser.find_elements(By.CSS_SELECTOR, ".choices button.choice:not(.taken)"):
            find(By.ID, "step-next").click()
        find(By.CSS_SELECTOR, ".choices button.choice:not(.taken)").click()
        self.wait(lambda: len(self.browser.find_elements(By.CSS_SELECTOR, ".dot-bracket")) == 2)
        return cell, step, find(By.CSS_SELECTOR, ".dot-bracket.shown").text

    def test_the_teaching_views_answer_as_the_served_pages(self):
        served = self.study(self.served)
        self.assertIn("OPT(30, 52) = 6", served[0])
        for url, build in ((self.plainUrl, "simd"), (self.isolatedUrl, "threads")):
            with self.subTest(build=build):
                self.assertEqual(self.study(url), served)

    def test_a_bad_sequence_shows_the_servers_message(self):
        served = self.fold(self.served, "GGGAAAZZZCCC")
        self.assertIn("'Z' at position 7", served)
        self.assertEqual(self.fold(self.plainUrl, "GGGAAAZZZCCC"), served)


if __name__ == "__main__":
    WEB = os.path.abspath(sys.argv.pop(1))
    BINARY = os.path.abspath(sys.argv.pop(1))
    if webdriver is None or CHROMIUM is None or DRIVER is None:
        print("skipped: Chromium, chromedriver or python3-selenium is missing")
        sys.exit(SKIPPED)
    for variable in ("http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"):
        os.environ.pop(variable, None)
    os.environ["no_proxy"] = os.environ["NO_PROXY"] = "127.0.0.1,localhost"
    sys.exit(0 if unittest.main(exit=False, verbosity=2).result.wasSuccessful() else 1)
