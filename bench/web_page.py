"""Times a fold in the static page (build/web/) in headless Chromium against the native
rna_fold -j 1 on the same sequence, alternated run by run; prints each run and the medians.
Usage: web_page.py WEB_FOLDER RNA_FOLD_BINARY SEQUENCE_FILE [RUNS] [isolated]
The page's time is the transport's answer to {"sequence": ...} inside the page (the fold, its
walk and its drawing in the worker); the native one the whole process folding the same file."""

import functools
import http.server
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

from selenium import webdriver
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service


class Files(http.server.SimpleHTTPRequestHandler):
    isolated = False

    def end_headers(self):
        if self.isolated:
            self.send_header("Cross-Origin-Opener-Policy", "same-origin")
            self.send_header("Cross-Origin-Embedder-Policy", "require-corp")
        super().end_headers()

    def log_message(self, *arguments):
        pass


def main():
    web, binary, sequenceFile = (os.path.abspath(a) for a in sys.argv[1:4])
    runs = int(sys.argv[4]) if len(sys.argv) > 4 else 5
    Files.isolated = len(sys.argv) > 5 and sys.argv[5] == "isolated"
    # One FASTA record, the same text for both, so that both draw from the same seed.
    record = ">%s\n%s\n" % (os.path.basename(sequenceFile).split(".")[0],
                             "".join(line.strip() for line in open(sequenceFile)
                                     if not line.startswith(">")))
    host = http.server.ThreadingHTTPServer(("127.0.0.1", 0),
                                           functools.partial(Files, directory=web))
    threading.Thread(target=host.serve_forever, daemon=True).start()
    folder = tempfile.mkdtemp(prefix="rna_fold_web_bench_")
    fasta = os.path.join(folder, "record.fa")
    with open(fasta, "w") as out:
        out.write(record)
    options = Options()
    for argument in ("--headless=new", "--disable-gpu", "--no-proxy-server", "--no-first-run",
                     "--disable-background-networking", "--disable-dev-shm-usage",
                     "--user-data-dir=" + os.path.join(folder, "profile")):
        options.add_argument(argument)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    options.binary_location = shutil.which("chromium")
    browser = webdriver.Chrome(service=Service(shutil.which("chromedriver")), options=options)
    browser.set_script_timeout(600)
    try:
        browser.get("http://127.0.0.1:%d/" % host.server_address[1])
        build = browser.execute_script("return rnaFoldBuild")
        fold = """const done = arguments[arguments.length - 1];
            const start = performance.now();
            rnaFoldTransport({sequence: arguments[0]}).then(
                (answer) => done([performance.now() - start, answer.records[0].structures[0].dot_bracket]),
                (failure) => done([-1, String(failure)]));"""
        # The first request starts the worker and compiles the module: not timed.
        browser.execute_async_script(fold, record)
        page, native = [], []
        for run in range(runs):
            ms, structure = browser.execute_async_script(fold, record)
            page.append(ms / 1000)
            start = time.perf_counter()
            out = subprocess.run([binary, "-j", "1", "--no-score", fasta],
                                 capture_output=True, text=True, check=True).stdout
            native.append(time.perf_counter() - start)
            same = out.split("\n")[2] == structure
            print("run %d: page (%s) %.3f s, native -j 1 %.3f s, same structure: %s"
                  % (run + 1, build, page[-1], native[-1], same))
        print("median: page %.3f s, native %.3f s, ratio %.2f" % (
            statistics.median(page), statistics.median(native),
            statistics.median(page) / statistics.median(native)))
    finally:
        browser.quit()
        host.shutdown()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
