"""What the tests of the package share: the program beside it, fresh interpreters, fixtures."""

import os
import random
import subprocess
import sys
import time


def command_line(*arguments, stdin=None, check=True, cwd=None):
    """The finished run of the program built beside the package, its streams as bytes."""
    return subprocess.run([os.environ["RNA_FOLD_BINARY"], *arguments], input=stdin,
                          capture_output=True, check=check, cwd=cwd)


def run_python(script, **options):
    """Runs script in a fresh interpreter that finds the package under test."""
    return subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                          env=os.environ, **options)


def seeded_records(count, longest, seed, names=None):
    """(header, sequence) pairs of random lengths up to longest, seeded; headers repeat their
    first word when names is given."""
    generator = random.Random(seed)
    records = []
    for k in range(count):
        name = f"r{k % names}" if names else f"r{k}"
        length = generator.randint(0, longest)
        records.append((f"{name} record {k}", "".join(generator.choice("ACGU")
                                                         for _ in range(length))))
    return records


def fasta_of(records):
    """The FASTA text of (header, sequence) pairs, one line per sequence."""
    return "".join(f">{header}\n{sequence}\n" for header, sequence in records)


def wait_for_hold(hold, child, seconds=60):
    """Gives a writer of the FIFO hold once the child's fill waits at it, or fails the test when
    the child ended first or none did within the seconds, a bound that only ends a failing
    test."""
    deadline = time.monotonic() + seconds
    while True:
        try:
            # Succeeds once the fill has the FIFO open, waiting at the hold.
            return os.open(hold, os.O_WRONLY | os.O_NONBLOCK)
        except OSError:
            assert child.poll() is None, "the child ended without its fill waiting at the hold"
            assert time.monotonic() < deadline, "no fill waited at the hold"
            time.sleep(0.01)
