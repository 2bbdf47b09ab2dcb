"""The package: what travels (pickling), batches in one call against the command line, the
threads rule, the calls of notebooks, and what the machine's limits give."""

import gzip
import os
import pickle
import signal
import subprocess
import sys
import types
import warnings
import xml.etree.ElementTree as ElementTree

import numpy
import pytest

import rna_fold
from support import command_line, fasta_of, run_python, seeded_records, wait_for_hold

PROTOCOLS = range(pickle.HIGHEST_PROTOCOL + 1)


def round_trip(thing, protocol=pickle.DEFAULT_PROTOCOL):
    return pickle.loads(pickle.dumps(thing, protocol))


def facts_of(folded):
    """What a fold gives, to compare two of them."""
    return (folded.sequence, folded.header, folded.pairs, folded.count(),
            folded.structures(k=5, seed=3), folded.structures(k=3, uniform=True), folded.all())


def test_every_public_object_pickles_and_works_on_the_other_side(tmp_path):
    fasta = tmp_path / "three.fa"
    fasta.write_text(">one\nGGGAAAUCCC\n>two\nGGGGAAAACCCC\n>three\nACGU\n")
    seq = "GGGAAAUCCCAGGGAAAUCCCAGCUAGC"
    folds = [rna_fold.fold(seq, header="plain one"),
             rna_fold.fold(seq, gu=True, min_loop=3, max_span=15, header="ruled"),
             rna_fold.fold(seq, constraint="x" * 3 + "." * (len(seq) - 3), header="café")]
    results = rna_fold.fold_records([("a b", "GGGGAAAACCCC"), ("bad", "GG1")], count=True,
                                    frequencies=True)
    with pytest.raises(FileNotFoundError) as missing:
        rna_fold.read_fasta(tmp_path / "missing.fa")
    for protocol in PROTOCOLS:
        for call in (rna_fold.fold, rna_fold.fold_records, rna_fold.read_fasta, rna_fold.svg,
                     rna_fold.Fold, rna_fold.Fold_Result, rna_fold.Too_Long_Error):
            assert round_trip(call, protocol) is call, (call, protocol)
        for folded in folds:
            again = round_trip(folded, protocol)
            assert type(again) is rna_fold.Fold
            assert facts_of(again) == facts_of(folded), protocol
        assert [round_trip(result, protocol) for result in results] == results
        error = round_trip(rna_fold.Too_Long_Error("too long"), protocol)
        assert type(error) is rna_fold.Too_Long_Error and error.args == ("too long",)
        opened = round_trip(missing.value, protocol)
        assert type(opened) is type(missing.value) and isinstance(opened, ValueError)
        assert (opened.errno, opened.filename) == (missing.value.errno, missing.value.filename)
        records = rna_fold.read_fasta(fasta)
        next(records)
        rest = round_trip(records, protocol)
        assert list(rest) == list(records) == [("two", "GGGGAAAACCCC"), ("three", "ACGU")]


def test_pickles_unpickle_in_a_fresh_interpreter():
    folded = rna_fold.fold("GGGAAAUCCCAGGGAAAUCCC", header="h")
    result = rna_fold.fold_records([("r", "GGGGAAAACCCC")], count=True)[0]
    payload = pickle.dumps((rna_fold.fold_records, folded, result))
    script = ("import pickle, sys\n"
              "call, folded, result = pickle.loads(sys.stdin.buffer.read())\n"
              "print(call([('x', 'GGGAAAACCC')])[0].pairs, folded.pairs, folded.structures(2),"
              " result.count)\n")
    child = run_python(script, input=payload.decode("latin-1"), encoding="latin-1")
    assert child.returncode == 0, child.stderr
    assert child.stdout == f"3 {folded.pairs} {folded.structures(2)} {result.count}\n"
    # Pickling a fold costs its arguments, not its table.
    assert len(pickle.dumps(folded)) < 200


def test_records_read_from_standard_input_refuse_to_pickle():
    script = ("import pickle, rna_fold\n"
              "records = rna_fold.read_fasta('-')\n"
              "try:\n    pickle.dumps(records)\nexcept TypeError as error:\n    print(error)\n")
    child = run_python(script, input=">a\nGGGG\n")
    assert child.stdout == "records read from standard input cannot be pickled\n", child.stderr


def batch_fixture():
    """Records of every kind a batch meets: random ones whose first words repeat, an empty
    one, lower case and T, letters that never pair."""
    return seeded_records(60, 120, seed=5, names=7) + [
        ("empty", ""), ("lower case", "gggaaaacccc ttaaagg"), ("odd letters", "GGGNAAAA-CCC.")]


# The options of fold_records and the command line's that ask for the same.
OPTION_CASES = [
    ({}, []),
    ({"structures": 3, "seed": 7}, ["-n", "3", "-s", "7"]),
    ({"count": True}, ["--count"]),
    ({"uniform": True, "structures": 2, "count": True}, ["--uniform", "-n", "2", "--count"]),
    ({"mea": True}, ["--mea"]),
    ({"gu": True, "min_loop": 3}, ["--gu", "--min-loop", "3"]),
    ({"max_span": 20}, ["--max-span", "20"]),
    ({"format": "ct", "count": True}, ["-f", "ct", "--count"]),
    ({"format": "bpseq", "structures": 2}, ["-f", "bpseq", "-n", "2"]),
    ({"no_score": True, "count": True}, ["--no-score", "--count"]),
    ({"frequencies": True}, []),
]


@pytest.mark.parametrize("asked,arguments", OPTION_CASES)
def test_fold_records_text_is_the_command_lines(tmp_path, asked, arguments):
    records = batch_fixture()
    fasta = tmp_path / "batch.fa"
    fasta.write_text(fasta_of(records))
    expected = command_line(*arguments, str(fasta)).stdout.decode()
    assert rna_fold.fold_records(records, text=True, **asked) == expected
    assert rna_fold.fold_records(fasta, text=True, threads=3, **asked) == expected
    assert rna_fold.fold_records(os.fsencode(fasta), text=True, threads=1, **asked) == expected


def test_fold_records_reads_files_and_says_what_the_command_line_says(tmp_path):
    records = seeded_records(30, 80, seed=8)
    packed = tmp_path / "batch.fa.gz"
    packed.write_bytes(gzip.compress(fasta_of(records).encode()))
    plain = tmp_path / "lines.txt"
    plain.write_text("".join(seq + "\n" for _, seq in records if seq))
    broken = tmp_path / "broken.fa"
    broken.write_bytes(b">ok\nGGGGAAAACCCC\n>bad digit\nGGG1AAA\n>later\nGGGAAAUCCC\n>nul\nGG\0G\n")
    for path, lines in ((packed, False), (plain, True), (plain, False), (broken, False)):
        arguments = ["--lines"] if lines else []
        run = command_line(*arguments, str(path), check=False)
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            text = rna_fold.fold_records(path, text=True, lines=lines)
        assert text == run.stdout.decode(), path
        said = [f"rna_fold: {warning.message}\n" for warning in caught]
        assert "".join(said) == run.stderr.decode(), path
        assert all(warning.category is RuntimeWarning for warning in caught)
        with warnings.catch_warnings(record=True) as remarked:
            warnings.simplefilter("always")
            results = rna_fold.fold_records(path, lines=lines)
        # What cannot be folded is an error in the results; a remark about the input is a
        # warning, never a result.
        errors = [result.error for result in results if result.error is not None]
        assert [str(warning.message) for warning in remarked] + errors == \
            [str(warning.message) for warning in caught]
        assert all(result.header for result in results if result.error is None)
    # Records given as pairs are named by their header.
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        text = rna_fold.fold_records([("bad digit", "GGG1AAA"), ("ok", "GGGGAAAACCCC")], text=True)
    assert text == ">ok\nGGGGAAAACCCC\n((((....))))  (4)\n"
    assert [str(warning.message) for warning in caught] == [
        "record \"bad digit\": '1' at position 4 is not a base; a sequence holds letters, '-' "
        "and '.'"]


def said_and_written(call):
    """The text a call of fold_records gives, as bytes, and its warnings as the command line's
    standard error."""
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        text = call()
    return (text.encode("utf-8", "surrogateescape"),
            "".join(f"rna_fold: {warning.message}\n" for warning in caught).encode())


def test_fold_records_parts_joined_are_one_run(tmp_path):
    # First words that repeat, a header byte that is not UTF-8, a record that cannot be folded
    # and a file that ends in the middle of its input's last part.
    records = seeded_records(24, 90, seed=28, names=5)
    fasta = fasta_of(records[:9]).encode() + b">\xff odd header\nGGGGAAAACCCC\n>bad\nGG1A\n" + \
        fasta_of(records[9:]).encode()
    plain = tmp_path / "parts.fa"
    plain.write_bytes(fasta)
    packed = tmp_path / "parts.fa.gz"
    packed.write_bytes(gzip.compress(fasta))
    lines = tmp_path / "parts.txt"
    lines.write_text("".join(seq + "\n\n" for _, seq in records if seq))
    for path, options, arguments in ((plain, {}, []), (packed, {"count": True}, ["--count"]),
                                     (lines, {"lines": True}, ["--lines"])):
        whole = command_line(*arguments, str(path), check=False)
        # One part, two, seven, and more parts than records.
        for parts in (1, 2, 7, 40):
            case = f"{path.name}, {parts} parts"
            given = [said_and_written(lambda: rna_fold.fold_records(
                path, text=True, shard=(k, parts), **options)) for k in range(1, parts + 1)]
            assert b"".join(text for text, _ in given) == whole.stdout, case
            assert b"".join(said for _, said in given) == whole.stderr, case
            if parts == 7:
                for k, (text, said) in enumerate(given, 1):
                    part = command_line("--shard", f"{k}/7", *arguments, str(path), check=False)
                    assert (text, said) == (part.stdout, part.stderr), f"{case}, part {k}"
        # Results too, and a part written K/N.
        results = [rna_fold.fold_records(path, shard=f"{k}/3", **options) for k in (1, 2, 3)]
        assert [one for part in results for one in part] == rna_fold.fold_records(path, **options)


# Text from input that would drive a terminal: a title set by ESC ] ... BEL, and the C1
# control CSI; messages show them as the command line does.
DRIVING = "\x1b]0;owned\x07\u009b"
SHOWN = "\\x1b]0;owned\\x07\\u009b"


def messages_of(call):
    """The warnings a call gives, or the message it raises, as the list of their texts."""
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        try:
            given = call()
        except ValueError as error:
            return [str(error)]
    errors = [result.error for result in given if getattr(result, "error", None)] \
        if isinstance(given, list) else []
    return [str(warning.message) for warning in caught] + errors


def test_control_characters_from_input_are_escaped_in_every_message(tmp_path):
    named = tmp_path / f"in{DRIVING}.fa"
    named.write_bytes(f">bad {DRIVING}\nGG1A\n>ok\nGGGGAAAACCCC\n".encode())
    cut = tmp_path / f"cut{DRIVING}.fa.gz"
    cut.write_bytes(gzip.compress(b">r\nGGGGAAAACCCC\n" * 40)[:-12])

    def said_by_the_command_line(path):
        run = command_line(str(path), check=False)
        return [line.removeprefix("rna_fold: ") for line in run.stderr.decode().splitlines()]

    # The command line's words, input's control characters escaped.
    cases = [
        (lambda: rna_fold.fold_records(named, text=True), said_by_the_command_line(named)),
        (lambda: rna_fold.fold_records(named), said_by_the_command_line(named)),
        (lambda: list(rna_fold.read_fasta(cut)), said_by_the_command_line(cut)),
        (lambda: rna_fold.fold_records(cut, text=True), said_by_the_command_line(cut)),
        (lambda: rna_fold.fold_records([(f"bad {DRIVING}", "GG1A")], text=True),
         [f'record "bad {SHOWN}": \'1\' at position 3 is not a base; a sequence holds letters, '
          "'-' and '.'"]),
        (lambda: rna_fold.fold("GGGGAAAACCCC", constraint="((" + DRIVING[0] + 9 * "."),
         ["the constraint holds '\\x1b' at position 3, which is none of .x()|<>"]),
        (lambda: rna_fold.svg("GGGGAAAACCCC", "((((" + DRIVING[0] + "...))))"),
         ["the structure holds '\\x1b'; only '(', ')' and '.' are allowed"]),
    ]
    for number, (call, expected) in enumerate(cases):
        said = messages_of(call)
        assert said == expected, number
        assert all(SHOWN in line or "'\\x1b'" in line for line in said), number
    # Neither an uncaught exception nor a warning shown by Python writes them raw.
    script = f"""
import warnings, rna_fold
rna_fold.fold_records([({"bad " + DRIVING!r}, "GG1A")], text=True)
rna_fold.fold_records({str(named)!r}, text=True)
rna_fold.svg("GGGGAAAACCCC", "((((" + chr(27) + "...))))")
"""
    child = run_python(script)
    assert child.returncode == 1 and "the structure holds" in child.stderr
    assert not any(c in child.stderr for c in "\x1b\x07\u009b"), child.stderr
    assert child.stderr.count(SHOWN) == 3, child.stderr


def test_fold_records_results_are_those_of_fold():
    records = batch_fixture() + [("not a base", "GG*C"), ("beyond ascii", "GGé")]
    for uniform in (False, True):
        results = rna_fold.fold_records(records, structures=3, seed=9, uniform=uniform,
                                        count=True, frequencies=True, threads=2)
        assert [result.header for result in results] == [header for header, _ in records]
        for (header, seq), result in zip(records, results):
            if header in ("not a base", "beyond ascii"):
                assert result.error.startswith(f'record "{header}": ') and result.pairs is None
                assert (result.structures, result.count) == ([], None)
                continue
            folded = rna_fold.fold(seq, header=header)
            assert result.error is None, result.error
            assert (result.sequence, result.pairs, len(result)) == \
                (folded.sequence, folded.pairs, len(folded))
            assert result.structures == folded.structures(k=3, seed=9, uniform=uniform)
            # Counting never changes which structures are given.
            assert result.count == folded.count() and isinstance(result.count, int)
            assert result.frequencies == folded.frequencies()
    plain = rna_fold.fold_records(records[:3])
    assert [(result.count, result.frequencies) for result in plain] == [(None, None)] * 3


def test_fold_records_takes_its_arguments_as_documented(tmp_path):
    good = [("a", "GGGGAAAACCCC")]
    path = tmp_path / "good.fa"
    path.write_text(fasta_of(good))
    type_errors = [
        lambda: rna_fold.fold_records(5),
        lambda: rna_fold.fold_records([("a",)]),
        lambda: rna_fold.fold_records(["GGGGAAAACCCC"]),
        lambda: rna_fold.fold_records([(1, "GGGG")]),
        lambda: rna_fold.fold_records([("a", b"GGGG")]),
        lambda: rna_fold.fold_records(good, structures=True),
        lambda: rna_fold.fold_records(good, count=1),
        lambda: rna_fold.fold_records(good, format=1),
        lambda: rna_fold.fold_records(good, threads="2"),
        lambda: rna_fold.fold_records(good, text=None),
        # Records given as pairs are the caller's to cut.
        lambda: rna_fold.fold_records(good, shard=(1, 2)),
        lambda: rna_fold.fold_records(path, shard=1),
        lambda: rna_fold.fold_records(path, shard=(1, 2, 3)),
        lambda: rna_fold.fold_records(path, shard=(1.0, 2)),
        lambda: rna_fold.fold_records(path, shard=(True, 2)),
    ]
    value_errors = [
        lambda: rna_fold.fold_records(good, structures=0),
        lambda: rna_fold.fold_records(good, seed=-1),
        lambda: rna_fold.fold_records(good, min_loop=-1),
        lambda: rna_fold.fold_records(good, max_span=3),
        lambda: rna_fold.fold_records(good, format="fasta"),
        lambda: rna_fold.fold_records(good, threads=0),
        lambda: rna_fold.fold_records(good, mea=True, structures=2),
        lambda: rna_fold.fold_records(good, mea=True, uniform=True),
        lambda: rna_fold.fold_records(str(tmp_path / "missing.fa")),
        lambda: rna_fold.fold_records(str(tmp_path) + "\0"),
        lambda: rna_fold.fold_records(path, shard=(0, 2)),
        lambda: rna_fold.fold_records(path, shard=(3, 2)),
        lambda: rna_fold.fold_records(path, shard=(1, 1000001)),
        lambda: rna_fold.fold_records(path, shard=(1, 2**64)),
        lambda: rna_fold.fold_records(path, shard="1/2x"),
    ]
    for call in type_errors:
        with pytest.raises(TypeError):
            call()
    for call in value_errors:
        with pytest.raises(ValueError):
            call()
    with pytest.raises(FileNotFoundError):
        rna_fold.fold_records(tmp_path / "missing.fa")
    # A part out of range in the command line's words.
    rule = " is not K/N, whole numbers with 1 <= K <= N <= 1000000"
    assert f"3/2{rule}" in command_line("--shard", "3/2", str(path), check=False).stderr.decode()
    with pytest.raises(ValueError) as raised:
        rna_fold.fold_records(path, shard="3/2")
    assert str(raised.value) == f"shard: '3/2'{rule}"
    assert rna_fold.fold_records(iter(good)) == rna_fold.fold_records(good)
    assert rna_fold.fold_records([]) == [] and rna_fold.fold_records([], text=True) == ""


def test_threads_follow_the_host(monkeypatch):
    rule = rna_fold._threads_of_host
    monkeypatch.delenv("RNA_FOLD_THREADS", raising=False)
    monkeypatch.delitem(sys.modules, "distributed", raising=False)
    assert (rule(3), rule(None)) == (3, None)
    # Inside a task of a Dask worker a fold takes one thread; outside one, all cores.
    worker = types.ModuleType("distributed")
    worker.get_worker = lambda: object()
    monkeypatch.setitem(sys.modules, "distributed", worker)
    assert (rule(None), rule(4)) == (1, 4)

    def no_worker():
        raise ValueError("No worker found")

    worker.get_worker = no_worker
    assert rule(None) is None
    # RNA_FOLD_THREADS has the last word where the call does not.
    worker.get_worker = lambda: object()
    monkeypatch.setenv("RNA_FOLD_THREADS", "2")
    assert (rule(None), rule(5)) == (None, 5)
    for call in (rna_fold.fold, rna_fold.fold_records):
        assert "RNA_FOLD_THREADS" in call.__doc__ and "Dask worker" in call.__doc__


def files_of(folder):
    return {path.name: path.read_text() for path in folder.iterdir()}


def test_pictures_and_tables_of_a_fold_are_the_command_lines(tmp_path):
    header, seq = "hairpins two", "GGGAAAUCCCAGGGAAAUCCCAGCUAGCAUCGAUGCAUGC"
    fasta = tmp_path / "one.fa"
    fasta.write_text(f">{header}\n{seq}\n")
    folded = rna_fold.fold(seq, header=header)
    for k, seed, uniform in ((1, 1, False), (3, 17, False), (2, 5, True)):
        out = tmp_path / f"{k}-{seed}-{uniform}"
        arguments = ["-n", str(k), "-s", str(seed), "--svg", str(out / "arc"), "--ct",
                     str(out / "ct"), "--bpseq", str(out / "bpseq")]
        command_line(*arguments, *(["--uniform"] if uniform else []), str(fasta))
        command_line("-n", str(k), "-s", str(seed), "--svg", str(out / "radial"), "--layout",
                     "radial", *(["--uniform"] if uniform else []), str(fasta))
        last = f"hairpins_{k}"
        assert folded.svg(k, seed, uniform) == files_of(out / "arc")[last + ".svg"]
        assert folded.svg(k, seed=seed, uniform=uniform, layout="radial") == \
            files_of(out / "radial")[last + ".svg"]
        assert folded.ct(k, seed, uniform) == files_of(out / "ct")[last + ".ct"]
        assert folded.bpseq(k, seed=seed, uniform=uniform) == \
            files_of(out / "bpseq")[last + ".bpseq"]
    for call in (lambda: folded.svg(0), lambda: folded.ct(0), lambda: folded.svg(layout="x")):
        with pytest.raises(ValueError):
            call()
    assert len(folded) == len(seq)


def test_a_fold_shows_in_a_notebook_as_svg_without_a_declaration():
    folded = rna_fold.fold("GGGAAAUCCCAGGGAAAUCCC", header="a <b>")
    inline = folded._repr_svg_()
    assert inline.startswith("<svg ") and "<?xml" not in inline
    assert ElementTree.fromstring(inline).tag.endswith("svg")
    assert folded.svg().endswith(inline)


def test_frequency_matrix_holds_the_frequencies_from_zero():
    folded = rna_fold.fold("GGGAAAUCCCAGGGAAAUCCCAGCUAGC")
    matrix = folded.frequency_matrix()
    assert isinstance(matrix, numpy.ndarray) and matrix.dtype == numpy.float64
    assert matrix.shape == (len(folded), len(folded))
    expected = numpy.zeros(matrix.shape)
    for (i, j), share in folded.frequencies().items():
        assert i < j
        expected[i, j] = expected[j, i] = share
    assert numpy.array_equal(matrix, expected)
    assert numpy.array_equal(rna_fold.fold("AAAA").frequency_matrix(), numpy.zeros((4, 4)))


def test_progress_is_told_as_the_fill_goes_and_what_it_raises_comes_after():
    seq = "GC" * 800
    seen = []
    folded = rna_fold.fold(seq, threads=2, progress=seen.append)
    assert folded.pairs == rna_fold.fold(seq).pairs
    assert seen and seen[-1] == 1.0 and seen == sorted(seen) and all(0 <= s <= 1 for s in seen)
    assert len(seen) == len(set(int(s * 100) for s in seen))

    def refuse(done):
        raise RuntimeError(f"stop at {done}")

    with pytest.raises(RuntimeError, match="stop at"):
        rna_fold.fold(seq, progress=refuse)
    with pytest.raises(TypeError):
        rna_fold.fold(seq, progress=5)
    # Short sequences are done at once and say so.
    short = []
    rna_fold.fold("GGGGAAAACCCC", progress=short.append)
    assert short[-1] == 1.0


def test_integers_that_find_no_memory_are_a_memory_error_not_an_abort():
    # Under this limit the frequencies of 30,000 bases once ended the interpreter ("GNU MP:
    # Cannot allocate memory"); now they fit or raise, and the interpreter lives on.
    script = """
import random, resource, rna_fold
resource.setrlimit(resource.RLIMIT_AS, (120 << 20, 120 << 20))
generator = random.Random(8)
seq = "".join(generator.choice("ACGU") for _ in range(30000))
folded = rna_fold.fold(seq)
for ask in (folded.frequencies, folded.mea):
    try:
        ask()
        print("fits")
    except MemoryError as error:
        print(type(error).__name__, isinstance(error, ValueError), str(error)[:40])
print(rna_fold.fold("GGGGAAAACCCC").pairs)
"""
    child = run_python(script)
    assert child.returncode == 0, child.stderr
    lines = child.stdout.splitlines()
    assert lines[-1] == "4"
    assert len(lines) == 3
    for line in lines[:-1]:
        assert line in ("fits", "Too_Long_Error True The sequence is too long to analyse here")


def test_read_fasta_never_cuts_a_record(tmp_path):
    # 314,572,800 bases under 400 MiB of address space: the record cannot be held whole.
    packed = tmp_path / "big.fa.gz"
    with gzip.open(packed, "wb", compresslevel=1) as out:
        out.write(b">big one\n")
        for _ in range(300):
            out.write(b"ACGU" * 256 * 1024 + b"\n")
        out.write(b">small\nGGGGAAAACCCC\n")
    script = f"""
import resource, rna_fold
resource.setrlimit(resource.RLIMIT_AS, (400 << 20, 400 << 20))
records = rna_fold.read_fasta({str(packed)!r})
try:
    header, seq = next(records)
    print("whole", len(seq) == 314572800)
except rna_fold.Too_Long_Error as error:
    print(isinstance(error, ValueError), isinstance(error, MemoryError))
    print(error)
print(next(records))
"""
    child = run_python(script)
    assert child.returncode == 0, child.stderr
    lines = child.stdout.splitlines()
    assert lines[0] == "True True"
    assert lines[1].startswith(f'{packed}: record "big one": The sequence is too long to analyse '
                               f'here: 314572800 bases need about ')
    assert lines[2] == "('small', 'GGGGAAAACCCC')"


def test_an_interrupt_stops_a_batch(tmp_path):
    # The batch's first fill waits at a FIFO of the test's until the interrupt has been sent,
    # so that it comes while the batch runs, whatever the machine's speed.
    hold = tmp_path / "hold"
    os.mkfifo(hold)
    script = """
import rna_fold
from support import seeded_records
records = [(header, seq + "GGGAAAUCCC" * 30) for header, seq in seeded_records(1000, 10, 3)]
try:
    rna_fold.fold_records(records, threads=1)
    print("finished")
except KeyboardInterrupt:
    print("interrupted")
"""
    child = subprocess.Popen([sys.executable, "-c", script], stdout=subprocess.PIPE, text=True,
                             cwd=os.path.dirname(__file__),
                             env=dict(os.environ, RNA_FOLD_FILL_HOLD=str(hold)))
    writer = None
    try:
        writer = wait_for_hold(hold, child)
        child.send_signal(signal.SIGINT)
        os.close(writer)
        writer = None
        assert child.communicate(timeout=120)[0] == "interrupted\n"
    finally:
        if writer is not None:
            os.close(writer)
        if child.poll() is None:
            child.kill()
            child.wait()
