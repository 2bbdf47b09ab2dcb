"""The Python module against a brute-force enumerator of its own, its errors and its threads."""

import itertools
import os
import random
import re
import select
import signal
import subprocess
import sys
import threading
import xml.etree.ElementTree as ElementTree

import pytest

import rna_fold
from support import wait_for_hold

PAIRS = {("A", "U"), ("U", "A"), ("C", "G"), ("G", "C")}
GU_PAIRS = PAIRS | {("G", "U"), ("U", "G")}


def reference_structures(seq, gu=False, min_loop=4, max_span=None):
    """Every secondary structure of seq, as dot-bracket, by enumeration: no crossing pairs,
    each pair of letters that pair, at least min_loop bases inside it."""
    rule = GU_PAIRS if gu else PAIRS
    seq = seq.upper().replace("T", "U")
    n = len(seq)

    def structures(i, j):
        if i > j:
            yield ""
            return
        for rest in structures(i + 1, j):
            yield "." + rest
        for k in range(i + min_loop + 1, j + 1):
            if (seq[i], seq[k]) in rule and (max_span is None or k - i <= max_span):
                for inside in structures(i + 1, k - 1):
                    for rest in structures(k + 1, j):
                        yield "(" + inside + ")" + rest

    return list(structures(0, n - 1))


def reference_optimal(seq, **rule):
    """The largest pair count and every optimal structure of seq, in ASCII order."""
    every = reference_structures(seq, **rule)
    most = max(s.count("(") for s in every)
    return most, sorted(s for s in every if s.count("(") == most)


def is_structure_of(seq, dot_bracket, gu=False, min_loop=4):
    """True when dot_bracket is a secondary structure that seq allows."""
    rule = GU_PAIRS if gu else PAIRS
    if len(dot_bracket) != len(seq):
        return False
    open_ = []
    for j, c in enumerate(dot_bracket):
        if c == "(":
            open_.append(j)
        elif c == ")":
            if not open_:
                return False
            i = open_.pop()
            if (seq[i], seq[j]) not in rule or j - i - 1 < min_loop:
                return False
    return not open_


def seeded_sequences(count, longest, seed):
    generator = random.Random(seed)
    return ["".join(generator.choice("ACGU") for _ in range(generator.randint(0, longest)))
            for _ in range(count)]


@pytest.mark.parametrize("gu,min_loop", [(False, 4), (True, 4), (False, 0), (True, 2)])
def test_pairs_count_and_listing_match_enumeration(gu, min_loop):
    for seq in seeded_sequences(60, 13, seed=17 + min_loop + gu):
        most, optimal = reference_optimal(seq, gu=gu, min_loop=min_loop)
        folded = rna_fold.fold(seq, gu=gu, min_loop=min_loop)
        assert folded.pairs == most, seq
        assert folded.count() == len(optimal), seq
        assert folded.all() == optimal, seq
        assert folded.all(max=2) == optimal[:2], seq
        for structure in folded.structures(k=5, seed=3) + folded.structures(k=5, uniform=True):
            assert structure in optimal, (seq, structure)


def reference_frequencies(optimal):
    """{(i, j): share} of the pairs among the optimal structures."""
    held = {}
    for structure in optimal:
        open_ = []
        for j, c in enumerate(structure):
            if c == "(":
                open_.append(j)
            elif c == ")":
                pair = (open_.pop(), j)
                held[pair] = held.get(pair, 0) + 1
    return {pair: count / len(optimal) for pair, count in held.items()}


@pytest.mark.parametrize("gu,min_loop,max_span", [(False, 4, 5), (True, 3, 7), (False, 0, 2)])
def test_max_span_matches_enumeration(gu, min_loop, max_span):
    for seq in seeded_sequences(60, 13, seed=29 + max_span):
        most, optimal = reference_optimal(seq, gu=gu, min_loop=min_loop, max_span=max_span)
        folded = rna_fold.fold(seq, gu=gu, min_loop=min_loop, max_span=max_span)
        assert folded.pairs == most, seq
        assert folded.count() == len(optimal), seq
        assert folded.all() == optimal, seq
        for structure in folded.structures(k=3, seed=5) + folded.structures(k=3, uniform=True):
            assert structure in optimal, seq


def partners_of(line):
    """The partner of every position of a dot-bracket or constraint line by its brackets."""
    partner, open_ = [-1] * len(line), []
    for p, c in enumerate(line):
        if c == "(":
            open_.append(p)
        elif c == ")":
            partner[p] = open_.pop()
            partner[partner[p]] = p
    return partner


def meets(dot_bracket, constraint):
    """True when a structure meets a line of RNAfold's hard constraints."""
    partner, bound = partners_of(dot_bracket), partners_of(constraint)
    for p, mark in enumerate(constraint):
        q = partner[p]
        if (mark == "x" and q >= 0) or (mark in "()" and q != bound[p]) or \
                (mark == "|" and q < 0) or (mark == "<" and q <= p) or \
                (mark == ">" and not 0 <= q < p):
            return False
    return True


def test_constraint_matches_enumeration():
    generator = random.Random(41)
    checked = 0
    for seq in seeded_sequences(150, 12, seed=43):
        marks = [generator.choice("......x|<>") for _ in seq]
        if len(seq) >= 2 and generator.random() < 0.5:
            i = generator.randrange(len(seq) - 1)
            marks[i], marks[generator.randrange(i + 1, len(seq))] = "(", ")"
        constraint = "".join(marks)
        every = [s for s in reference_structures(seq) if meets(s, constraint)]
        if not every:
            with pytest.raises(ValueError, match="no structure meets the constraint"):
                rna_fold.fold(seq, constraint=constraint)
            continue
        most = max(s.count("(") for s in every)
        optimal = sorted(s for s in every if s.count("(") == most)
        folded = rna_fold.fold(seq, constraint=constraint)
        assert folded.pairs == most, (seq, constraint)
        assert folded.count() == len(optimal), (seq, constraint)
        assert folded.all() == optimal, (seq, constraint)
        checked += 1
    assert checked > 30


@pytest.mark.parametrize("gu,min_loop", [(False, 4), (True, 1)])
def test_frequencies_and_mea_match_enumeration(gu, min_loop):
    for seq in seeded_sequences(40, 14, seed=31 + min_loop):
        optimal = reference_optimal(seq, gu=gu, min_loop=min_loop)[1]
        expected = reference_frequencies(optimal)
        folded = rna_fold.fold(seq, gu=gu, min_loop=min_loop)
        found = folded.frequencies()
        assert found.keys() == expected.keys(), seq
        for pair, share in expected.items():
            assert found[pair] == pytest.approx(share, abs=1e-12), (seq, pair)

        def score(structure):
            return sum(share for pair, share in expected.items()
                       if structure[pair[0]] == "(" and structure[pair[1]] == ")"
                       and pair in reference_frequencies([structure]))

        best = max(score(s) for s in optimal)
        first_best = next(s for s in optimal if abs(score(s) - best) < 1e-9)
        assert folded.mea() == first_best, seq


def test_every_sequence_of_eight_bases():
    for letters in itertools.product("ACGU", repeat=8):
        seq = "".join(letters)
        most, optimal = reference_optimal(seq, min_loop=1)
        folded = rna_fold.fold(seq, min_loop=1)
        assert (folded.pairs, folded.count()) == (most, len(optimal)), seq


def test_letters_are_read_as_on_the_command_line():
    folded = rna_fold.fold("gggg aaaa\ncccc\t\v\f\r")
    assert folded.sequence == "GGGGAAAACCCC"
    assert rna_fold.fold("GGGTAAAAACCA").pairs == rna_fold.fold("GGGUAAAAACCA").pairs
    # Other letters, '-' and '.' keep their place and never pair; digits and punctuation are
    # no bases, as on the command line.
    for seq in ("GGGNAAAAANCCC", "GG-G.AAAAxCCC"):
        most, optimal = reference_optimal(seq)
        folded = rna_fold.fold(seq)
        assert (folded.pairs, folded.all()) == (most, optimal), seq
    for seq, named in (("GGG1AAAACCC", "'1' at position 4"), ("GG GA?AAACCC", "'?' at position 5"),
                       ("GGG\x01AAAA", "'\\x01' at position 4")):
        with pytest.raises(ValueError, match="^" + re.escape(named) + " is not a base"):
            rna_fold.fold(seq)


def command_line(*arguments, stdin=None):
    """The standard output of the program built beside the module."""
    return subprocess.run([os.environ["RNA_FOLD_BINARY"], *arguments], input=stdin,
                          capture_output=True, text=True, check=True).stdout


def test_results_are_those_of_the_command_line(tmp_path):
    generator = random.Random(12)
    records = [("", "GGGAAAUCCCAGGGAAAUCCCAGCUAGCAUCGAUGCAUGC"), ("seq two", "gcauGCUAGGCAUUCGAUGCAAAGC")]
    for header, seq in records:
        fasta = tmp_path / "one.fa"
        fasta.write_text(f">{header}\n{seq}\n")
        seed = str(generator.randrange(2**64))
        folded = rna_fold.fold(seq, header=header)
        walked = command_line("-n", "4", "-s", seed, str(fasta)).splitlines()[2:]
        assert [line.split()[0] for line in walked] == folded.structures(k=4, seed=int(seed))
        assert walked[0].endswith(f"({folded.pairs})")
        drawn = command_line("-n", "4", "-s", seed, "--uniform", str(fasta)).splitlines()[2:]
        assert [line.split()[0] for line in drawn] == \
            folded.structures(k=4, seed=int(seed), uniform=True)
        listed = command_line("--all", "--max", "5", str(fasta)).splitlines()[2:]
        assert [line.split()[0] for line in listed] == folded.all(max=5)
        assert command_line("--mea", str(fasta)).splitlines()[2].split()[0] == folded.mea()
        counted = command_line("--count", str(fasta)).splitlines()[2]
        assert counted == f"optimal structures: {folded.count()}"
        # Counting leaves the walk's structures as they were, here and on the command line.
        walked_counted = command_line("-n", "4", "-s", seed, "--count", str(fasta)).splitlines()[3:]
        assert [line.split()[0] for line in walked_counted] == \
            folded.structures(k=4, seed=int(seed))
        for layout in ("arc", "radial"):
            pictures = tmp_path / layout
            command_line("--svg", str(pictures), "--layout", layout, "--dot-plot",
                         str(tmp_path / "plot"), str(fasta))
            picture = next(pictures.iterdir()).read_text()
            structure = folded.structures()[0]
            assert rna_fold.svg(seq, structure, layout=layout, title=header) == picture
            assert folded.svg(layout=layout) == picture
            if layout == "arc":
                # Without the XML declaration, which a notebook's page cannot hold.
                assert picture.startswith("<?xml ")
                assert folded._repr_svg_() == picture[picture.index("\n") + 1:]
        plot = next((tmp_path / "plot").glob("*_dp.txt")).read_text().split("\n")
        values = {(int(i) - 1, int(j) - 1): float(p)
                  for i, j, p in (line.split() for line in plot if line)}
        found = folded.frequencies()
        assert values.keys() == found.keys()
        for pair, share in found.items():
            assert share == pytest.approx(values[pair], abs=1e-6)
        for path in list(tmp_path.rglob("*")):
            if path.is_file():
                path.unlink()
    assert rna_fold.__version__ == command_line("--version").split()[1]


def test_count_is_exact_beyond_64_bits():
    seq = "GC" * 120
    count = rna_fold.fold(seq, min_loop=0).count()
    assert isinstance(count, int) and count > 2**64


def test_same_seed_same_structures_across_runs():
    seq = "GGGAAAUCCCAGCUAGCUAGGCAUCGAUCGGAUCCUAGCUAGCAUGC" * 2
    folded = rna_fold.fold(seq)
    for uniform in (False, True):
        drawn = folded.structures(k=6, seed=42, uniform=uniform)
        assert folded.structures(k=6, seed=42, uniform=uniform) == drawn
        assert folded.structures(k=6, seed=43, uniform=uniform) != drawn
        script = (f"import rna_fold; print(rna_fold.fold({seq!r}).structures(k=6, seed=42, "
                  f"uniform={uniform}))")
        other = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                               check=True, env=os.environ)
        assert other.stdout.strip() == repr(drawn)


def test_uniform_draws_every_optimal_structure_alike():
    seq = "GGGGAAAACCCCAGGGGAAAACCCC"
    optimal = reference_optimal(seq)[1]
    draws = rna_fold.fold(seq).structures(k=6000, seed=5, uniform=True)
    share = {s: draws.count(s) / len(draws) for s in optimal}
    assert set(draws) <= set(optimal)
    for structure in optimal:
        assert abs(share[structure] - 1 / len(optimal)) < 0.25 / len(optimal), share


def test_svg_is_the_arc_diagram_and_shows_inline():
    picture = rna_fold.svg("GGGGAAAACCCC", "((((....))))", title="hairpin <1>")
    root = ElementTree.fromstring(picture)
    assert root.tag.endswith("svg") and "viewBox" in root.attrib
    assert "hairpin &lt;1&gt;" in picture
    inline = rna_fold.fold("GGGGAAAACCCC")._repr_svg_()
    assert ElementTree.fromstring(inline).tag.endswith("svg")


def test_svg_draws_the_radial_layout_too():
    picture = rna_fold.svg("GGGGAAAACCCC", "((((....))))", layout="radial", title="hp")
    root = ElementTree.fromstring(picture)
    space = "{http://www.w3.org/2000/svg}"
    bases = [c for c in root.iter(space + "circle") if c.get("class") == "base"]
    pairs = [p for p in root.iter(space + "line") if p.get("class") == "pair"]
    assert len(bases) == 12 and len(pairs) == 4
    assert rna_fold.svg("GGGGAAAACCCC", "((((....))))", layout="arc") != picture


def test_read_fasta_streams_plain_fasta_and_gzip(tmp_path):
    import gzip
    fasta = tmp_path / "two.fa"
    fasta.write_text(">one first\nggga\naauu\n>two\nCCCC\n")
    assert list(rna_fold.read_fasta(str(fasta))) == [("one first", "GGGAAAUU"), ("two", "CCCC")]
    packed = tmp_path / "two.fa.gz"
    packed.write_bytes(gzip.compress(fasta.read_bytes()))
    assert list(rna_fold.read_fasta(packed)) == list(rna_fold.read_fasta(fasta))
    plain = tmp_path / "plain.txt"
    plain.write_text("GGG AAA\nUUU\n")
    assert list(rna_fold.read_fasta(str(plain))) == [(str(plain), "GGGAAAUUU")]
    for missing in (tmp_path / "missing.fa", tmp_path):
        with pytest.raises(OSError) as raised:
            rna_fold.read_fasta(missing)
        assert isinstance(raised.value, ValueError) and raised.value.filename == str(missing)
    with pytest.raises(FileNotFoundError):
        rna_fold.read_fasta(str(tmp_path / "missing.fa"))
    with pytest.raises(ValueError, match="NUL"):
        rna_fold.read_fasta(str(fasta) + "\0")
    broken = tmp_path / "broken.fa"
    broken.write_bytes(b">one\nGG\0G\n")
    with pytest.raises(ValueError, match="broken.fa"):
        list(rna_fold.read_fasta(broken))


def test_read_fasta_takes_any_file_name_and_header(tmp_path):
    odd = os.fsencode(tmp_path) + b"/odd\xff name.fa"
    with open(odd, "wb") as out:
        out.write(b">caf\xc3\xa9 \xff\nACGU\n")
    assert list(rna_fold.read_fasta(odd)) == [("café \ufffd", "ACGU")]
    assert list(rna_fold.read_fasta(os.fsdecode(odd))) == list(rna_fold.read_fasta(odd))


def test_read_fasta_reads_standard_input():
    script = "import rna_fold; print(list(rna_fold.read_fasta('-')))"
    child = run_python(script, input=">a\nGGGG\n>b\nCCCC\n")
    assert child.stdout == "[('a', 'GGGG'), ('b', 'CCCC')]\n", child.stderr


def test_one_record_iterator_read_from_several_threads(tmp_path):
    fasta = tmp_path / "many.fa"
    fasta.write_text("".join(f">r{k}\n{'ACGU' * (k % 50 + 1)}\n" for k in range(4000)))
    records = rna_fold.read_fasta(fasta)
    taken = []

    def work():
        taken.extend(records)

    workers = [threading.Thread(target=work) for _ in range(8)]
    for worker in workers:
        worker.start()
    for worker in workers:
        worker.join()
    assert sorted(taken) == sorted(rna_fold.read_fasta(fasta))


class Index:
    """A whole number that is no int, as numpy's are: it has __index__."""

    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value


def test_arguments_are_taken_as_documented():
    seq = "GGGAGAAAUCCCUCC"
    by_name = rna_fold.fold(seq, gu=True, min_loop=3, max_span=None, threads=1)
    by_place = rna_fold.fold(seq, True, 3, None, 1)
    assert (by_place.pairs, by_place.all()) == (by_name.pairs, by_name.all())
    by_index = rna_fold.fold(seq, gu=True, min_loop=Index(3), max_span=Index(20),
                             threads=Index(2))
    assert by_index.all() == by_name.all()
    assert by_name.structures(Index(3), Index(5)) == by_name.structures(k=3, seed=5)
    assert by_name.all(Index(2)) == by_name.all(max=2)
    assert by_name.structures(2, 5, True) == by_name.structures(k=2, seed=5, uniform=True)
    assert rna_fold.svg(seq, by_name.mea(), "radial", "t") == \
        rna_fold.svg(seq, by_name.mea(), layout="radial", title="t")
    assert repr(by_name) == "<rna_fold.Fold of 15 bases, 4 pairs>"


@pytest.mark.parametrize("call", [
    lambda: rna_fold.fold("GGGAAAACCC", gu=1),
    lambda: rna_fold.fold("GGGAAAACCC", gu=None),
    lambda: rna_fold.fold("GGGAAAACCC", gu="yes"),
    lambda: rna_fold.fold("GGGAAAACCC", min_loop=True),
    lambda: rna_fold.fold("GGGAAAACCC", max_span=True),
    lambda: rna_fold.fold("GGGAAAACCC", threads=True),
    lambda: rna_fold.fold("GGGAAAACCC", header=1),
    lambda: rna_fold.fold("GGGAAAACCC").structures(k=True),
    lambda: rna_fold.fold("GGGAAAACCC").structures(seed=False),
    lambda: rna_fold.fold("GGGAAAACCC").structures(seed=1.0),
    lambda: rna_fold.fold("GGGAAAACCC").structures(uniform=1),
    lambda: rna_fold.fold("GGGAAAACCC").all(max=True),
    lambda: rna_fold.svg("GGGAAAACCC", "(((....)))", layout=None),
    lambda: rna_fold.svg("GGGAAAACCC", "(((....)))", title=5),
    lambda: rna_fold.svg(b"GGGAAAACCC", "(((....)))"),
    lambda: rna_fold.read_fasta(5),
])
def test_a_bool_is_no_int_and_an_int_no_bool(call):
    with pytest.raises(TypeError):
        call()


@pytest.mark.parametrize("text,shown", [("GGG\x00CCC", "'\\x00' at position 4"),
                                        ("GGGéCCC", "'é' at position 4"),
                                        ("GGG\ud800CCC", "'\\ud800' at position 4"),
                                        ("GGGCCC\U0001F600", "'\U0001F600' at position 7")])
def test_characters_beyond_ascii_are_value_errors_naming_them(text, shown):
    for call in (lambda: rna_fold.fold(text), lambda: rna_fold.svg(text, "." * len(text)),
                 lambda: rna_fold.fold("GGGAAAA", constraint=text[:7])):
        with pytest.raises(ValueError) as raised:
            call()
        assert shown in str(raised.value)
    # A title is drawn whatever it holds: what XML cannot hold is replaced.
    picture = rna_fold.svg("GGGGAAAACCCC", "((((....))))", title=text)
    assert ElementTree.fromstring(picture).tag.endswith("svg")


def run_python(script, **options):
    """Runs script in a fresh interpreter that finds the module under test."""
    return subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                          env=os.environ, **options)


def test_objects_made_without_the_module_are_refused():
    # In a child, so that a crash fails the test rather than ending the run.
    script = """
import rna_fold
for made in (rna_fold.Fold, rna_fold._Records):
    try:
        thing = made.__new__(made)
    except TypeError:
        pass
    else:
        print(list(thing) if made is rna_fold._Records else thing.pairs)
        raise SystemExit(3)
    try:
        made()
    except TypeError:
        pass
    else:
        raise SystemExit(4)
print("refused")
"""
    child = run_python(script)
    assert (child.returncode, child.stdout) == (0, "refused\n"), child.stderr


def test_an_interrupt_during_a_fold_is_a_keyboard_interrupt(tmp_path):
    # The fill waits at a FIFO of the test's until the interrupt has been sent, so that it
    # comes while the fill runs, whatever the machine's speed; were it lost, the child would
    # say so at once, and a fill that never ends fails on the test's own bound.
    hold = tmp_path / "hold"
    os.mkfifo(hold)
    script = """
import random, rna_fold
seq = "".join(random.Random(6).choice("ACGU") for _ in range(2000))
try:
    rna_fold.fold(seq, threads=2)
    print("folded, the interrupt lost", flush=True)
except KeyboardInterrupt:
    print("interrupted", flush=True)
"""
    child = subprocess.Popen([sys.executable, "-c", script], stdout=subprocess.PIPE, text=True,
                             env=dict(os.environ, RNA_FOLD_FILL_HOLD=str(hold)))
    writer = None
    try:
        writer = wait_for_hold(hold, child)
        child.send_signal(signal.SIGINT)
        os.close(writer)
        writer = None
        output, _ = child.communicate(timeout=60)
        assert (child.returncode, output) == (0, "interrupted\n")
    finally:
        if writer is not None:
            os.close(writer)
        if child.poll() is None:
            child.kill()
            child.wait()


def test_a_memory_limit_gives_the_too_long_message():
    # A child whose address space is limited: the fold that does not fit is a ValueError, the
    # interpreter lives on and folds what fits.
    script = """
import random, resource, rna_fold
resource.setrlimit(resource.RLIMIT_AS, (400 << 20, 400 << 20))
seq = "".join(random.Random(8).choice("ACGU") for _ in range(200000))
try:
    rna_fold.fold(seq, threads=2)
except ValueError as error:
    print(error)
folded = rna_fold.fold(seq[:3000])
for ask in (lambda: folded.structures(k=10**6), lambda: folded.structures(k=10**6, uniform=True),
            lambda: folded.all(max=10**6)):
    try:
        ask()
    except ValueError as error:
        print(error)
print(len(folded.structures(k=100)), rna_fold.fold("GGGGAAAACCCC").pairs)
"""
    child = run_python(script)
    assert child.returncode == 0, child.stderr
    lines = child.stdout.splitlines()
    assert lines[0].startswith("The sequence is too long to analyse here: 200000 bases need")
    for line, options in zip(lines[1:4], ("", " with uniform=True", " with all()")):
        assert line.startswith(f"The sequence is too long to analyse here{options}: 3000 bases")
    assert lines[4:] == ["100 4"]


@pytest.mark.parametrize("call,error", [
    (lambda: rna_fold.fold(5), TypeError),
    (lambda: rna_fold.fold(b"GGGAAAACCC"), TypeError),
    (lambda: rna_fold.fold("GGGAAAACCC", min_loop="4"), TypeError),
    (lambda: rna_fold.fold("GGGAAAACCC", min_loop=4.0), TypeError),
    (lambda: rna_fold.fold("GGGAAAACCC", threads="2"), TypeError),
    (lambda: rna_fold.fold("GGGAAAACCC").structures(k=1.5), TypeError),
    (lambda: rna_fold.fold("GGGéAAACCC"), ValueError),
    (lambda: rna_fold.fold("GGGAAAACCC", min_loop=-1), ValueError),
    (lambda: rna_fold.fold("GGGAAAACCC", min_loop=10**30), ValueError),
    (lambda: rna_fold.fold("GGGAAAACCC", threads=0), ValueError),
    (lambda: rna_fold.fold("GGGAAAACCC", max_span=4), ValueError),
    (lambda: rna_fold.fold("GGGAAAACCC", max_span=0), ValueError),
    (lambda: rna_fold.fold("GGGAAAACCC", max_span="5"), TypeError),
    (lambda: rna_fold.fold("GGGAAAACCC", constraint="((....))"), ValueError),
    (lambda: rna_fold.fold("GGGAAAACCC", constraint="((....))))"), ValueError),
    (lambda: rna_fold.fold("GGGAAAACCC", constraint=10 * "?"), ValueError),
    (lambda: rna_fold.fold("GGGAAAACCC", constraint=1), TypeError),
    (lambda: rna_fold.fold("GGGAAAACCC", threads=1025), ValueError),
    (lambda: rna_fold.fold("GGGAAAACCC").structures(k=-1), ValueError),
    (lambda: rna_fold.fold("GGGAAAACCC").structures(seed=-1), ValueError),
    (lambda: rna_fold.fold("GGGAAAACCC").structures(seed=2**64), ValueError),
    (lambda: rna_fold.fold("GGGAAAACCC").all(max=0), ValueError),
    (lambda: rna_fold.svg("GGGAAAACCC", "((....))"), ValueError),
    (lambda: rna_fold.svg("GGGAAAACCC", "(((....)))x"), ValueError),
    (lambda: rna_fold.svg("GGGAAAACCC", "((.....)))"), ValueError),
    (lambda: rna_fold.svg("GGGAAAACCC", "(((....)).", layout="arc"), ValueError),
    (lambda: rna_fold.svg("GGGAAAACCC", "(((....)))", layout="circle"), ValueError),
])
def test_errors_are_python_exceptions(call, error):
    with pytest.raises(error):
        call()


def test_options_keep_the_command_lines_rules_in_the_modules_words():
    with pytest.raises(ValueError) as raised:
        rna_fold.fold("GGGGAAAACCCC", min_loop=3, max_span=3)
    assert str(raised.value) == \
        "max_span 3 leaves no room for a pair, which spans at least min_loop + 1 = 4"
    assert rna_fold.fold("GGGAAACCC", min_loop=3, max_span=4).pairs == 1


def test_too_long_for_memory_is_the_command_line_message():
    with pytest.raises(ValueError, match="The sequence is too long to analyse here: "
                                         "20000000 bases need about"):
        rna_fold.fold("A" * 20_000_000)


def test_folds_on_several_threads_agree_with_one_at_a_time():
    sequences = seeded_sequences(16, 600, seed=9)
    alone = [(f.pairs, f.count(), f.structures(k=3, seed=2)) for f in map(rna_fold.fold,
                                                                             sequences)]
    together = [None] * len(sequences)

    def work(k):
        f = rna_fold.fold(sequences[k], threads=2)
        together[k] = (f.pairs, f.count(), f.structures(k=3, seed=2))

    workers = [threading.Thread(target=work, args=(k,)) for k in range(len(sequences))]
    for worker in workers:
        worker.start()
    for worker in workers:
        worker.join()
    assert together == alone


def test_one_fold_asked_from_several_threads_counts_once():
    folded = rna_fold.fold("GC" * 150, min_loop=0)
    results = []
    workers = [threading.Thread(target=lambda: results.append(folded.count())) for _ in range(8)]
    for worker in workers:
        worker.start()
    for worker in workers:
        worker.join()
    assert len(set(results)) == 1 and len(results) == 8


def test_the_fill_lets_other_python_threads_run(tmp_path):
    # A child folds on a thread of its own, held at a FIFO of the test's (RNA_FOLD_FILL_HOLD)
    # until its main thread has answered the test, which it can only do if the fill let go of
    # the interpreter's lock, whatever the machine's speed. Were the fill to keep it, the child
    # would hang: the test then fails on its own bound and ends the child.
    hold = tmp_path / "hold"
    os.mkfifo(hold)
    script = """
import random, sys, threading, rna_fold
generator = random.Random(4)
seq = "".join(generator.choice("ACGU") for _ in range(600))
worker = threading.Thread(target=rna_fold.fold, args=(seq,), kwargs={"threads": 1})
worker.start()
sys.stdin.readline()
print("ran while the fill was held", flush=True)
worker.join()
print("folded", flush=True)
"""
    child = subprocess.Popen([sys.executable, "-c", script], stdin=subprocess.PIPE,
                             stdout=subprocess.PIPE, text=True,
                             env=dict(os.environ, RNA_FOLD_FILL_HOLD=str(hold)))
    writer = None
    try:
        writer = wait_for_hold(hold, child)
        child.stdin.write("go on\n")
        child.stdin.flush()
        answered = select.select([child.stdout], [], [], 60)[0]
        assert answered, "the fill kept the interpreter's lock: no other thread could run"
        assert child.stdout.readline() == "ran while the fill was held\n"
        os.close(writer)
        writer = None
        assert child.communicate(timeout=60)[0] == "folded\n"
    finally:
        if writer is not None:
            os.close(writer)
        if child.poll() is None:
            child.kill()
            child.wait()


def test_docstrings_document_every_call():
    import inspect
    for call in (rna_fold.fold, rna_fold.svg, rna_fold.read_fasta, rna_fold.Fold.count,
                 rna_fold.Fold.structures, rna_fold.Fold.all, rna_fold.Fold.mea,
                 rna_fold.Fold.frequencies, rna_fold.Fold._repr_svg_, rna_fold.Fold.pairs):
        assert call.__doc__ and len(call.__doc__) > 40
    assert str(inspect.signature(rna_fold.fold)) == \
        "(seq, gu=False, min_loop=4, max_span=None, threads=None, *, constraint=None, header='', " \
        "progress=None)"
    assert str(inspect.signature(rna_fold.fold("A").structures)) == "(k=1, seed=1, uniform=False)"
    assert str(inspect.signature(rna_fold.svg)) == "(seq, dot_bracket, layout='arc', title='')"
    assert rna_fold.__version__.count(".") == 2
