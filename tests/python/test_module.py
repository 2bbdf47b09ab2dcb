"""The Python module against a brute-force enumerator of its own, its errors and its threads."""

import itertools
import os
import random
import subprocess
import sys
import threading
import xml.etree.ElementTree as ElementTree

import pytest

import rna_fold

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
    folded = rna_fold.fold("gggg aaaa\ncccc")
    assert folded.sequence == "GGGGAAAACCCC"
    assert rna_fold.fold("GGGTAAAAACCA").pairs == rna_fold.fold("GGGUAAAAACCA").pairs
    # Other letters keep their place and never pair.
    assert rna_fold.fold("GGGNAAAAANCCC").structures()[0][3] == "."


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
    with pytest.raises(ValueError):
        list(rna_fold.read_fasta(str(tmp_path / "missing.fa")))


@pytest.mark.parametrize("call,error", [
    (lambda: rna_fold.fold(5), TypeError),
    (lambda: rna_fold.fold(b"GGGAAAACCC"), TypeError),
    (lambda: rna_fold.fold("GGGAAAACCC", min_loop="4"), TypeError),
    (lambda: rna_fold.fold("GGGAAAACCC", min_loop=4.0), TypeError),
    (lambda: rna_fold.fold("GGGAAAACCC", threads="2"), TypeError),
    (lambda: rna_fold.fold("GGGAAAACCC").structures(k=1.5), TypeError),
    (lambda: rna_fold.fold("GGG1AAACCC"), ValueError),
    (lambda: rna_fold.fold("GGGAAAACCC", min_loop=-1), ValueError),
    (lambda: rna_fold.fold("GGGAAAACCC", min_loop=10**30), ValueError),
    (lambda: rna_fold.fold("GGGAAAACCC", threads=0), ValueError),
    (lambda: rna_fold.fold("GGGAAAACCC", max_span=4), ValueError),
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


def test_the_fill_lets_other_python_threads_run(tmp_path, monkeypatch):
    # The fill waits at a hold of the test's (RNA_FOLD_FILL_HOLD, a FIFO) until this thread
    # lets it go on: meanwhile this thread keeps running Python code, which it could not if the
    # fill kept the interpreter's lock, whatever the machine's speed.
    hold = tmp_path / "hold"
    os.mkfifo(hold)
    monkeypatch.setenv("RNA_FOLD_FILL_HOLD", str(hold))
    seq = "".join(random.Random(4).choice("ACGU") for _ in range(600))
    done = threading.Event()

    def work():
        rna_fold.fold(seq, threads=1)
        done.set()

    worker = threading.Thread(target=work)
    worker.start()
    writer = None
    try:
        while writer is None:
            try:
                # Succeeds once the fill has the FIFO open, waiting at the hold.
                writer = os.open(hold, os.O_WRONLY | os.O_NONBLOCK)
            except OSError:
                assert worker.is_alive(), "the fill ended without waiting at the hold"
        steps = 0
        while steps < 200000:
            steps += 1
        assert not done.is_set()
    finally:
        if writer is not None:
            os.close(writer)
        worker.join()
    assert done.is_set()


def test_docstrings_document_every_call():
    for call in (rna_fold.fold, rna_fold.svg, rna_fold.read_fasta, rna_fold.Fold.count,
                 rna_fold.Fold.structures, rna_fold.Fold.all):
        assert call.__doc__ and len(call.__doc__) > 40
    assert rna_fold.__version__.count(".") == 2
