"""The served page in headless Chromium driven by Selenium: a FASTA record typed in and folded
shows its pair count, its count and its pictures; bad input shows its message; a clicked cell
shows the candidates of the recurrence, checked against a plain recurrence written here; the
traceback steps through the walk's cells and branches into other optimal structures; all of it
by keyboard alone, without sideways scrolling at 1,400 and at 400 pixels, and without a serious
finding of the axe-core audit (installed by scripts/install-packages.sh). Run by ctest as:
page_test.py RNA_FOLD_BINARY; exits 77 (skipped) only when Chromium or its driver is missing.
With RNA_FOLD_SCREENSHOT=PATH set, the first screenshot is also copied there, and with
RNA_FOLD_SCREENSHOTS=FOLDER every screenshot the tests make."""

import json
import os
import urllib.request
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
    from selenium.webdriver.common.keys import Keys
    from selenium.webdriver.support.ui import WebDriverWait
except ImportError:
    webdriver = None

# Generous waits, ended as soon as their condition holds, for a loaded machine.
WAIT_SECONDS = 120
TRNA = "GGGCCCGUAGCUUAGCUCGGUAGAGCGCUCGGCUCAUAACCGAGUGGUCAGGGGUUCAAAUCCCCUCGGGCCCA"
HERE = os.path.dirname(os.path.abspath(__file__))
AXE = os.path.join(HERE, "node_modules", "axe-core", "axe.min.js")
EXAMPLES = os.path.join(HERE, "..", "..", "examples")
PAIRS = {("A", "U"), ("U", "A"), ("C", "G"), ("G", "C")}


class Reference:
    """OPT of every interval by the plain recurrence, bottom-up, and the number of optimal
    structures of every interval; positions from 0, least hairpin 4, no G-U."""

    def __init__(self, sequence):
        self.sequence = sequence
        n = len(sequence)
        self.opt = {}
        self.count = {}
        for length in range(0, n + 1):
            for i in range(0, n - length + 1):
                j = i + length - 1
                best = self.value(i, j - 1) if j >= i else 0
                for t in self.partners(i, j):
                    best = max(best, self.value(i, t - 1) + 1 + self.value(t + 1, j - 1))
                self.opt[(i, j)] = best
                ways = 0 if j >= i else 1
                if j >= i and self.value(i, j - 1) == best:
                    ways += self.ways(i, j - 1)
                for t in self.partners(i, j):
                    if self.value(i, t - 1) + 1 + self.value(t + 1, j - 1) == best:
                        ways += self.ways(i, t - 1) * self.ways(t + 1, j - 1)
                self.count[(i, j)] = ways

    def partners(self, i, j):
        return [t for t in range(i, j - 4) if (self.sequence[t], self.sequence[j]) in PAIRS]

    def value(self, i, j):
        return self.opt.get((i, j), 0) if j >= i else 0

    def ways(self, i, j):
        return self.count.get((i, j), 1) if j >= i else 1

    def walk_cells(self, dot_bracket):
        """The cells the traceback of a structure decides at, in the walk's order: an
        interval whose OPT is above 0, then the part left of its pair, then the enclosed part."""
        partner, open_ = [-1] * len(dot_bracket), []
        for k, c in enumerate(dot_bracket):
            if c == "(":
                open_.append(k)
            elif c == ")":
                t = open_.pop()
                partner[t], partner[k] = k, t
        cells, pending = [], [(0, len(dot_bracket) - 1)]
        while pending:
            i, j = pending.pop()
            if j < i or self.value(i, j) <= 0:
                continue
            cells.append((i, j))
            t = partner[j]
            if i <= t < j:
                pending += [(t + 1, j - 1), (i, t - 1)]
            else:
                pending.append((i, j - 1))
        return cells

    def reached(self):
        """The intervals long enough for a pair that the recurrence reaches from the whole
        sequence: it, i..j-1 of each, and both parts of every pair t-j one may hold."""
        n, seen = len(self.sequence), set()
        pending = [(0, n - 1)]
        while pending:
            i, j = pending.pop()
            if j - i < 5 or (i, j) in seen:
                continue
            seen.add((i, j))
            pending.append((i, j - 1))
            for t in self.partners(i, j):
                pending += [(i, t - 1), (t + 1, j - 1)]
        return seen | {(i, j) for (i, j) in self.opt if j - i < 5}

    def is_optimal(self, dot_bracket):
        open_, pairs = [], 0
        for k, c in enumerate(dot_bracket):
            if c == "(":
                open_.append(k)
            elif c == ")":
                if not open_:
                    return False
                t = open_.pop()
                if (self.sequence[t], self.sequence[k]) not in PAIRS or k - t <= 4:
                    return False
                pairs += 1
        return not open_ and pairs == self.value(0, len(self.sequence) - 1)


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
        for argument in ("--headless=new", "--disable-gpu", "--no-proxy-server",
                         "--disable-dev-shm-usage", "--window-size=1280,1500",
                         "--user-data-dir=" + os.path.join(cls.folder.name, "profile")):
            options.add_argument(argument)
        if hasattr(os, "geteuid") and os.geteuid() == 0:
            options.add_argument("--no-sandbox")
        options.binary_location = CHROMIUM
        service = Service(DRIVER, log_path=os.path.join(cls.folder.name, "driver.log"))
        cls.browser = webdriver.Chrome(service=service, options=options)
        cls.browser.set_page_load_timeout(WAIT_SECONDS)
        cls.shots = os.environ.get("RNA_FOLD_SCREENSHOTS")

    @classmethod
    def tearDownClass(cls):
        cls.browser.quit()
        cls.server.send_signal(signal.SIGTERM)
        cls.server.wait(WAIT_SECONDS)
        cls.folder.cleanup()

    def setUp(self):
        self.viewport(1280, 1500)

    def viewport(self, width, height):
        self.browser.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
            "width": width, "height": height, "deviceScaleFactor": 1, "mobile": width <= 500})

    def shoot(self, name):
        shot = os.path.join(self.folder.name, name)
        self.browser.save_screenshot(shot)
        if self.shots:
            shutil.copyfile(shot, os.path.join(self.shots, name))
        return shot

    def wait(self, condition):
        return WebDriverWait(self.browser, WAIT_SECONDS).until(lambda _: condition())

    def shown_cell(self):
        cell = self.browser.find_element(By.ID, "cell")
        return cell.get_attribute("data-i"), cell.get_attribute("data-j")

    def wait_for_cell(self, i, j):
        """Waits until #cell shows (i, j), 0-based, with its candidates."""
        self.wait(lambda: self.shown_cell() == (str(i + 1), str(j + 1)) and
                  self.browser.find_elements(By.CSS_SELECTOR, "#cell .candidate"))
        return self.browser.find_element(By.ID, "cell")

    def click_cell(self, i, j):
        canvas = self.browser.find_element(By.CSS_SELECTOR, "#table canvas")
        self.browser.execute_script("arguments[0].scrollIntoView({block: 'center'})", canvas)
        data = {k: float(canvas.get_attribute("data-" + k)) for k in ("left", "top", "cell", "i0", "j0")}
        x = data["left"] + (j - data["j0"] + 0.5) * data["cell"]
        y = data["top"] + (i - data["i0"] + 0.5) * data["cell"]
        width, height = canvas.size["width"], canvas.size["height"]
        ActionChains(self.browser).move_to_element_with_offset(
            canvas, int(x - width / 2), int(y - height / 2)).click().perform()
        return self.wait_for_cell(i, j)

    def check_cell(self, reference, cell, i, j):
        """The cell's candidates are the recurrence's, the maximal ones marked, their counts
        adding up to the cell's."""
        self.assertEqual(cell.get_attribute("data-value"), str(reference.value(i, j)))
        self.assertEqual(cell.get_attribute("data-count"), str(reference.ways(i, j)))
        candidates = cell.find_elements(By.CSS_SELECTOR, ".candidate")
        expected = [("none", reference.value(i, j - 1))] + [
            (str(t + 1), reference.value(i, t - 1) + 1 + reference.value(t + 1, j - 1))
            for t in reference.partners(i, j)]
        self.assertEqual([(c.get_attribute("data-t"), int(c.get_attribute("data-value")))
                          for c in candidates], expected)
        best = max(value for _, value in expected)
        total = 0
        for candidate, (t, value) in zip(candidates, expected):
            self.assertEqual("best" in candidate.get_attribute("class").split(), value == best, t)
            count = int(candidate.get_attribute("data-count"))
            if value == best:
                total += count
                partner = None if t == "none" else int(t) - 1
                ways = (reference.ways(i, j - 1) if partner is None else
                        reference.ways(i, partner - 1) * reference.ways(partner + 1, j - 1))
                self.assertEqual(count, ways, t)
            else:
                self.assertEqual(count, 0, t)
        self.assertEqual(total, reference.ways(i, j))

    def api(self, request):
        """The answer of the server's fold API to a request, asked here without the page."""
        asked = urllib.request.Request(self.url + "api/fold", data=json.dumps(request).encode(),
                                       headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(asked, timeout=WAIT_SECONDS) as answer:
            return json.loads(answer.read())

    def no_sideways_scroll(self):
        widths = self.browser.execute_script(
            "return [document.documentElement.scrollWidth, document.documentElement.clientWidth]")
        self.assertLessEqual(widths[0], widths[1], "the page scrolls sideways")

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
                                     .get_attribute("class")
                                     for e in result.find_elements(By.CSS_SELECTOR, "figure .hl")}), 3)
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

    def test_a_clicked_cell_shows_the_recurrences_candidates(self):
        reference = Reference(TRNA)
        self.fold(">trna transfer RNA\n" + TRNA + "\n")
        n = len(TRNA)
        unreached = min(set(reference.opt) - reference.reached())
        self.assertGreaterEqual(unreached[1] - unreached[0], 5)
        cells = [(0, n - 1), (2, 20), (5, 5), (10, 14), (0, 12), (14, n - 2), unreached, (29, 51)]
        for i, j in cells:
            with self.subTest(cell=(i + 1, j + 1)):
                self.check_cell(reference, self.click_cell(i, j), i, j)
        self.browser.execute_script("document.querySelector('.study').scrollIntoView()")
        self.browser.find_element(By.CSS_SELECTOR, ".study-grid").screenshot(
            os.path.join(self.folder.name, "cell.png"))
        if self.shots:
            shutil.copyfile(os.path.join(self.folder.name, "cell.png"), os.path.join(self.shots, "cell.png"))

    def test_the_traceback_steps_through_the_walk_and_branches(self):
        reference = Reference(TRNA)
        self.fold(">trna transfer RNA\n" + TRNA + "\n")
        shown = self.browser.find_element(By.CSS_SELECTOR, ".dot-bracket.shown").text.split()[0]
        expected = reference.walk_cells(shown)
        step = self.browser.find_element(By.ID, "step")
        visited = []
        for k in range(len(expected)):
            self.wait(lambda: step.get_attribute("data-i") is not None)
            visited.append((int(step.get_attribute("data-i")) - 1, int(step.get_attribute("data-j")) - 1))
            if k + 1 < len(expected):
                self.browser.find_element(By.ID, "step-next").click()
                self.wait(lambda: step.get_attribute("data-i") is not None and
                          (int(step.get_attribute("data-i")) - 1, int(step.get_attribute("data-j")) - 1) != visited[-1])
        self.assertEqual(visited, expected)
        self.assertFalse(self.browser.find_element(By.ID, "step-next").is_enabled())
        # Back to the first step where several choices are optimal, and take another.
        while not self.browser.find_elements(By.CSS_SELECTOR, ".choices button.choice:not(.taken)"):
            self.browser.find_element(By.ID, "step-prev").click()
        before = step.get_attribute("data-i"), step.get_attribute("data-j")
        other = self.browser.find_element(By.CSS_SELECTOR, ".choices button.choice:not(.taken)")
        taken_t = other.get_attribute("data-t")
        other.click()
        self.wait(lambda: len(self.browser.find_elements(By.CSS_SELECTOR, ".dot-bracket")) == 2)
        branched = self.browser.find_element(By.CSS_SELECTOR, ".dot-bracket.shown").text.split()[0]
        self.assertNotEqual(branched, shown)
        self.assertTrue(reference.is_optimal(branched), branched)
        # The branch is shown at the step where it was taken, with the choice asked.
        self.wait(lambda: (step.get_attribute("data-i"), step.get_attribute("data-j")) == before)
        taken = self.browser.find_element(By.CSS_SELECTOR, ".choices button.choice.taken")
        self.assertEqual(taken.get_attribute("data-t"), taken_t)
        links = [a.get_attribute("download") for a in self.browser.find_elements(By.CSS_SELECTOR, ".downloads a")]
        self.assertIn("trna_2.db", links)
        self.shoot("traceback.png")

    def test_keyboard_alone_reaches_a_chosen_cell(self):
        reference = Reference(TRNA)
        self.browser.get(self.url)
        box = self.browser.find_element(By.ID, "sequence")
        box.click()
        box.send_keys(TRNA)
        active = lambda: self.browser.switch_to.active_element
        for _ in range(40):
            if active().get_attribute("id") == "fold":
                break
            active().send_keys(Keys.TAB)
        self.assertEqual(active().get_attribute("id"), "fold")
        active().send_keys(Keys.ENTER)
        self.wait(lambda: self.browser.find_elements(By.ID, "table"))
        seen = set()
        for _ in range(400):
            element = active()
            if element.get_attribute("id") == "table":
                break
            seen.add(element.get_attribute("class") or element.tag_name)
            element.send_keys(Keys.TAB)
        self.assertEqual(active().get_attribute("id"), "table")
        self.assertTrue(any("dot-bracket" in name for name in seen), seen)
        self.assertIn("summary", seen)
        n = len(TRNA)
        self.wait_for_cell(0, n - 1)
        # From (1, n) to (30, 52): 22 left, 29 down.
        table = active()
        for key, times in ((Keys.ARROW_LEFT, 22), (Keys.ARROW_DOWN, 29)):
            for _ in range(times):
                table.send_keys(key)
        cell = self.wait_for_cell(29, 51)
        self.check_cell(reference, cell, 29, 51)
        # The steps of the traceback by keyboard too.
        for _ in range(40):
            if active().get_attribute("id") == "step-next":
                break
            active().send_keys(Keys.TAB)
        self.assertEqual(active().get_attribute("id"), "step-next")
        active().send_keys(Keys.ENTER)
        self.wait(lambda: self.browser.find_element(By.ID, "step").get_attribute("data-j") == str(n - 1))
        self.shoot("keyboard.png")

    def test_no_sideways_scroll_at_1400_and_400_pixels(self):
        for width, height in ((1400, 1000), (400, 900)):
            with self.subTest(width=width):
                self.viewport(width, height)
                self.fold(">trna transfer RNA\n" + TRNA + "\n")
                self.click_cell(2, 60)
                self.no_sideways_scroll()
                self.browser.execute_script("document.getElementById('table').scrollIntoView()")
                self.shoot("width_%d.png" % width)
        # The 16S rRNA's counts run to hundreds of digits, in the summary, the cell and the
        # traceback's choices alike: on a phone they wrap too.
        with open(os.path.join(EXAMPLES, "ssu_rrna_E_coli.txt"), encoding="utf-8") as text:
            sequence = "".join(text.read().split())
        self.viewport(400, 900)
        self.fold(sequence)
        self.wait(lambda: len(self.browser.find_elements(By.CSS_SELECTOR, ".choices button.choice")) > 1)
        self.no_sideways_scroll()
        self.click_cell(0, len(sequence) - 1)
        self.no_sideways_scroll()
        self.browser.execute_script("document.querySelector('.traceback').scrollIntoView()")
        self.shoot("long_400.png")

    def test_the_accessibility_audit_finds_nothing_serious(self):
        if not os.path.isfile(AXE):
            self.skipTest("axe-core is not installed: scripts/install-packages.sh installs it with "
                          "npm, which could not reach its registry here")
        with open(AXE, encoding="utf-8") as script:
            axe = script.read()
        self.fold(">trna transfer RNA\n" + TRNA + "\n")
        self.click_cell(0, 73)
        self.browser.execute_script(axe)
        found = self.browser.execute_async_script(
            "const done = arguments[arguments.length - 1];"
            "axe.run(document).then(r => done(JSON.stringify(r.violations)), e => done(JSON.stringify([{id: 'axe failed', impact: 'critical', help: String(e), nodes: []}])));")
        serious = [(v["id"], v["impact"], v["help"], [n["target"] for n in v["nodes"]][:3])
                   for v in json.loads(found) if v["impact"] in ("serious", "critical")]
        self.assertEqual(serious, [])

    def test_a_long_sequence_shows_an_overview_and_a_window_of_full_cells(self):
        with open(os.path.join(EXAMPLES, "ssu_rrna_E_coli.txt"), encoding="utf-8") as text:
            sequence = "".join(text.read().split())
        self.fold(sequence)
        self.wait(lambda: self.browser.find_elements(By.CSS_SELECTOR, ".overview canvas"))
        n = len(sequence)
        self.click_cell(0, n - 1)
        table = self.browser.find_element(By.ID, "table")
        for _ in range(12):
            table.send_keys(Keys.ARROW_DOWN)
        cell = self.wait_for_cell(12, n - 1)
        self.assertTrue(cell.find_elements(By.CSS_SELECTOR, ".candidate.best"))
        counts = sum(int(c.get_attribute("data-count"))
                     for c in cell.find_elements(By.CSS_SELECTOR, ".candidate.best"))
        self.assertEqual(str(counts), cell.get_attribute("data-count"))
        # Its hundreds of candidates scroll in a box of their own, which Tab reaches, and the
        # traceback stays near the table.
        candidates = cell.find_element(By.CSS_SELECTOR, ".candidates")
        self.assertGreater(len(candidates.find_elements(By.CSS_SELECTOR, ".candidate")), 100)
        heights = self.browser.execute_script(
            "return [arguments[0].clientHeight, arguments[0].scrollHeight, innerHeight]", candidates)
        self.assertLess(heights[0], heights[1])
        self.assertLessEqual(heights[0], heights[2])
        self.assertEqual(candidates.get_attribute("tabindex"), "0")
        # The window reads on a scale of its own: its legend names the least and the largest
        # value of its cells, as the API gives the window the page shows.
        canvas = self.browser.find_element(By.CSS_SELECTOR, "#table canvas")
        i0, j0 = int(float(canvas.get_attribute("data-i0"))), int(float(canvas.get_attribute("data-j0")))
        window = self.api({"sequence": sequence, "window": [i0 + 1, j0 + 1]})["records"][0]["window"]
        values = [v for row in window["rows"] for v in row if v is not None]
        scale = self.browser.find_element(By.CSS_SELECTOR, ".legend .window-scale")
        self.assertEqual((scale.get_attribute("data-low"), scale.get_attribute("data-high")),
                         (str(min(values)), str(max(values))))
        self.assertLess(min(values), max(values))
        self.assertIn("%d pairs" % max(values), scale.get_attribute("textContent"))
        self.no_sideways_scroll()
        self.shoot("long.png")

    def test_a_short_sequence_plays_its_fill_diagonal_by_diagonal(self):
        self.fold("GGGAAAUCCCAGCUAGCUAAGGCCCUUAGGGAAACCUC")
        diagonal = self.browser.find_element(By.ID, "fill-diagonal")
        self.browser.execute_script("arguments[0].scrollIntoView({block: 'center'})", diagonal)
        said = diagonal.find_element(By.XPATH, "following-sibling::span")
        self.assertIn("whole table", said.text)
        diagonal.send_keys(Keys.HOME)
        for _ in range(12):
            diagonal.send_keys(Keys.ARROW_RIGHT)
        self.wait(lambda: "Diagonal j − i = 12" in said.text)
        self.shoot("fill.png")
        diagonal.send_keys(Keys.END)
        self.wait(lambda: "whole table" in said.text)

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
