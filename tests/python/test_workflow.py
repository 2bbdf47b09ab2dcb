"""The recipes for many machines against one run of rna_fold: the Snakemake workflow, locally
and through its SLURM profile, and the Dask recipe and fold_records on a cluster of worker
processes."""

import os
import subprocess
import sys
from pathlib import Path

import pytest

import rna_fold
from support import command_line, fasta_of, seeded_records

WORKFLOW = Path(__file__).resolve().parents[2] / "workflow"


def need(module, package):
    """Skips the test, saying why, where Debian's package of module is not installed."""
    try:
        __import__(module)
    except ImportError:
        pytest.skip(f"Debian's {package} is not installed")


def own_environment(folder):
    """The environment of a child that keeps its caches and temporary files in folder."""
    environment = dict(os.environ)
    environment.update(HOME=str(folder), XDG_CACHE_HOME=str(folder / "cache"),
                       TMPDIR=str(folder), DASK_CONFIG=str(folder / "dask"))
    environment.pop("RNA_FOLD_THREADS", None)
    return environment


def files_in(folder):
    return {path.name: path.read_bytes() for path in folder.iterdir()}


def repeated_names_fixture(tmp_path):
    """Five records whose first word "x" comes back in parts of its own, and the output and
    pictures of one run over them."""
    records = [("x first", "GGGAAAUCCCAGGGAAAUCCC"), ("y", "GGGGAAAACCCC"),
               ("x second", "GCGCAAAAGCGCAAAGGGAAACCC"), ("z", ""), ("x third", "ACGUACGUAAAAACGU")]
    fasta = tmp_path / "in.fa"
    fasta.write_text(fasta_of(records))
    one = command_line("-n", "2", "--svg", str(tmp_path / "one"), str(fasta))
    return fasta, one.stdout, files_in(tmp_path / "one")


def snakemake(folder, *arguments, environment=None):
    return subprocess.run(
        [sys.executable, "-m", "snakemake", "-s", str(WORKFLOW / "Snakefile"), "--directory",
         str(folder), "-q", *arguments], capture_output=True, text=True,
        env=environment or own_environment(folder))


def test_snakemake_parts_joined_are_one_run(tmp_path):
    need("snakemake", "snakemake")
    fasta, output, pictures = repeated_names_fixture(tmp_path)
    work = tmp_path / "work"
    work.mkdir()
    # More parts than records, so that some parts are empty.
    run = snakemake(work, "--cores", "2", "--config", f"input={fasta}", "parts=7",
                    f"rna_fold={os.environ['RNA_FOLD_BINARY']}", "options=-n 2 --svg pics")
    assert run.returncode == 0, run.stderr
    assert (work / "folded.db").read_bytes() == output
    assert files_in(work / "pics") == pictures
    assert sorted(path.name for path in (work / "rna_fold_parts").iterdir()) == \
        sorted(f"part_{k}.log" for k in range(1, 8))


def test_snakemake_runs_as_many_parts_as_run_at_once(tmp_path):
    # Every part reads the input up to its own: without parts, the workflow makes as many
    # as --cores runs side by side (each part asking for its threads), no more.
    need("snakemake", "snakemake")
    fasta, output, pictures = repeated_names_fixture(tmp_path)
    for cores, threads, parts in ((3, 1, 3), (4, 2, 2)):
        case = f"--cores {cores}, threads={threads}"
        work = tmp_path / f"work_{cores}_{threads}"
        work.mkdir()
        run = snakemake(work, "--cores", str(cores), "--config", f"input={fasta}",
                        f"threads={threads}", f"rna_fold={os.environ['RNA_FOLD_BINARY']}",
                        "options=-n 2 --svg pics")
        assert run.returncode == 0, (case, run.stderr)
        assert (work / "folded.db").read_bytes() == output, case
        assert files_in(work / "pics") == pictures, case
        assert sorted(path.name for path in (work / "rna_fold_parts").iterdir()) == \
            sorted(f"part_{k}.log" for k in range(1, parts + 1)), case


def test_the_slurm_profile_asks_for_each_parts_resources(tmp_path):
    need("snakemake", "snakemake")
    fasta, output, _ = repeated_names_fixture(tmp_path)
    work = tmp_path / "work"
    work.mkdir()
    # An sbatch of the test's: it notes what it was asked and runs the job here at once.
    fake = tmp_path / "bin"
    fake.mkdir()
    (fake / "sbatch").write_text('#!/bin/sh\necho "$@" >> "$SBATCH_CALLS"\n'
                                 'for last; do :; done\nsh "$last" > /dev/null 2>&1\necho 7\n')
    (fake / "sbatch").chmod(0o755)
    environment = own_environment(work)
    environment.update(PATH=f"{fake}:{environment['PATH']}", SBATCH_CALLS=str(tmp_path / "calls"),
                       CI="true")
    run = snakemake(work, "--profile", str(WORKFLOW / "profiles" / "slurm"), "--config",
                    f"input={fasta}", "parts=3", f"rna_fold={os.environ['RNA_FOLD_BINARY']}",
                    "options=-n 2", "mem_mb=3000", "runtime=20", environment=environment)
    assert run.returncode == 0, run.stderr
    assert (work / "folded.db").read_bytes() == output
    calls = (tmp_path / "calls").read_text().splitlines()
    # One job per part; the joining runs where Snakemake does.
    assert len(calls) == 3, calls
    for call in calls:
        words = call.split()
        assert words[0] == "--parsable" and "--job-name=rna_fold_fold_part" in words, call
        assert {"--cpus-per-task=1", "--mem=3000M", "--time=20"} <= set(words), call


@pytest.fixture
def cluster(tmp_path, monkeypatch):
    """A Dask cluster of two worker processes of two threads, on this machine alone."""
    need("distributed", "python3-distributed")
    monkeypatch.delenv("RNA_FOLD_THREADS", raising=False)
    monkeypatch.setenv("DASK_CONFIG", str(tmp_path / "dask"))
    from dask.distributed import Client, LocalCluster
    with LocalCluster(n_workers=2, threads_per_worker=2, processes=True,
                      dashboard_address=None, scheduler_port=0,
                      local_directory=str(tmp_path / "space")) as local:
        with Client(local) as client:
            yield client


def test_fold_records_on_worker_processes_is_one_run(tmp_path, cluster):
    records = seeded_records(90, 150, seed=21, names=11)
    fasta = tmp_path / "in.fa"
    fasta.write_text(fasta_of(records))
    batches = [records[at:at + 13] for at in range(0, len(records), 13)]
    for options, arguments in (({}, []), ({"structures": 2, "count": True}, ["-n", "2", "--count"])):
        expected = command_line(*arguments, str(fasta)).stdout.decode()
        texts = cluster.gather(cluster.map(rna_fold.fold_records, batches, text=True, pure=False,
                                           **options))
        assert "".join(texts) == expected
        results = cluster.gather(cluster.map(rna_fold.fold_records, batches, pure=False, **options))
        assert [result for batch in results for result in batch] == \
            rna_fold.fold_records(records, **options)
    # Parts of a file that every worker reads, one task each, joined: one run, a header byte
    # that is not UTF-8 included.
    raw = tmp_path / "raw.fa"
    raw.write_bytes(fasta.read_bytes() + b">odd \xff byte\nGGGGAAAACCCC\n")
    parts = [cluster.submit(rna_fold.fold_records, str(raw), text=True, shard=(k, 5), pure=False)
             for k in range(1, 6)]
    assert "".join(cluster.gather(parts)).encode("utf-8", "surrogateescape") == \
        command_line(str(raw)).stdout
    # A fold travels back as what folds it again, and a task of a worker folds on one thread.
    folded = cluster.submit(rna_fold.fold, records[3][1], header=records[3][0]).result()
    here = rna_fold.fold(records[3][1], header=records[3][0])
    assert (folded.pairs, folded.structures(4)) == (here.pairs, here.structures(4))
    assert cluster.submit(rna_fold._threads_of_host, None).result() == 1
    assert rna_fold._threads_of_host(None) is None


def dask_recipe(folder, *arguments, stdin=None):
    """The finished run of the Dask recipe on a local cluster of two worker processes."""
    return subprocess.run([sys.executable, str(WORKFLOW / "dask_fold.py"), "--workers", "2",
                           *arguments], input=stdin, capture_output=True,
                          env=own_environment(folder))


def test_the_dask_recipe_writes_what_rna_fold_writes(tmp_path):
    need("distributed", "python3-distributed")
    records = seeded_records(70, 140, seed=22, names=9) + [("bad", "GG*A")]
    fasta = tmp_path / "in.fa"
    fasta.write_text(fasta_of(records))
    # Folded in parts, a header byte that is not UTF-8 comes out as rna_fold writes it.
    raw = tmp_path / "raw.fa"
    raw.write_bytes(fasta_of(records[:30]).encode() + b">odd \xff\xfe byte\nGGGGAAAACCCC\n" +
                    fasta_of(records[30:]).encode())
    for arguments, parts in (([], []), (["-n", "2", "--count", "-f", "bpseq"], ["--parts", "7"])):
        one = command_line(*arguments, str(raw), check=False)
        run = dask_recipe(tmp_path, *parts, *arguments, str(raw))
        assert run.stdout == one.stdout, run.stderr.decode()
        # The messages too, naming the file and line as rna_fold does.
        assert (run.returncode, run.stderr) == (one.returncode, one.stderr)
        assert one.returncode == 1
    # Records read here and sent, from standard input or a file the workers need not see.
    for sent, arguments, given in ((["--batch", "9"], ["-"], fasta.read_bytes()),
                                   (["--send-records", "--batch", "9"],
                                    ["-n", "2", "--count", str(fasta)], None)):
        one = command_line(*arguments, stdin=given, check=False)
        run = dask_recipe(tmp_path, *sent, *arguments, stdin=given)
        assert run.stdout == one.stdout, run.stderr.decode()
        assert (run.returncode, one.returncode) == (1, 1)
        assert "rna_fold: record \"bad\": '*' at position 3 is not a base" in run.stderr.decode()
