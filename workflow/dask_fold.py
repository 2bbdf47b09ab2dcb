"""Folds a sequence file on a Dask cluster and writes what rna_fold writes for it, byte for byte.

When the input is a file that every worker can read (on one machine, or on a file system that
the cluster's machines share), each task folds one part of it, as rna_fold --shard K/N does,
by rna_fold.fold_records(path, shard=(K, N), text=True) in a worker process, one thread per
task (the rule of threads=None inside a Dask worker), and gives back the part's bytes; this
process only writes the parts in order as they come back. Standard input, or with
--send-records a file that only this machine sees, is read here instead and sent in batches of
records, each folded by fold_records in a worker; a few batches per worker are in flight at a
time, so that memory stays bounded whatever the input:

    python3 workflow/dask_fold.py big.fa.gz > big.db                  # worker processes here
    python3 workflow/dask_fold.py --workers 30 -n 3 --count big.fa > big.db
    python3 workflow/dask_fold.py --scheduler tcp://head:8786 /shared/big.fa > big.db
    python3 workflow/dask_fold.py --scheduler tcp://head:8786 --send-records big.fa > big.db

With --scheduler, the workers are those of a running cluster (dask scheduler and dask worker
--nworkers N --nthreads 1 on each machine, each with rna_fold importable); without it, a local
cluster of --workers processes. A record that cannot be folded is said on standard error, in
the words of rna_fold, and the exit status is then 1, as rna_fold's. (Sent as records, a
header byte that is not UTF-8 comes out as U+FFFD, as read_fasta gives it; folded in parts,
the byte itself, as rna_fold writes it.)
"""

import argparse
import collections
import contextlib
import itertools
import os
import pickle
import sys
import warnings

import rna_fold


def fold_batch(pickled, options):
    """The text of a batch, given pickled, as the bytes rna_fold writes, and the messages of its
    records that could not be folded."""
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        text = rna_fold.fold_records(pickle.loads(pickled), text=True, **options)
    # Encoded here, on the workers' cores, so that the one client process, which reads every
    # record and writes every text, only passes bytes on.
    return text.encode("utf-8", "surrogateescape"), [str(warning.message) for warning in caught]


def fold_part(path, part, parts, options):
    """The text of the part-th of parts of the file at path, as the bytes rna_fold --shard
    part/parts writes, and the messages of the part's records that could not be folded."""
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        text = rna_fold.fold_records(path, text=True, shard=(part, parts), **options)
    return text.encode("utf-8", "surrogateescape"), [str(warning.message) for warning in caught]


def batches(path, size):
    """The records of the file in lists of size, each with the messages about the records that
    could not be read whole among them (rna_fold's too-long words) or about the file."""
    records = rna_fold.read_fasta(path)
    batch, said = [], []
    while True:
        try:
            batch.extend(itertools.islice(records, size - len(batch)))
        except rna_fold.Too_Long_Error as error:
            said.append(str(error))
            continue
        except ValueError as error:
            said.append(str(error))
            yield batch, said
            return
        if len(batch) < size:
            if batch or said:
                yield batch, said
            return
        yield batch, said
        batch, said = [], []


def main(arguments=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("file", help="FASTA or plain, gzip or not, '-' standard input; folded "
                        "in parts by the workers, which need to read it by this name (on a "
                        "cluster, a file system that they share)")
    parser.add_argument("--scheduler", help="the address of a running Dask scheduler")
    parser.add_argument("--workers", type=int, default=len(os.sched_getaffinity(0)),
                        help="worker processes of the local cluster (default: every core)")
    parser.add_argument("--parts", type=int,
                        help="parts of a file, one per task (default: three per worker thread)")
    parser.add_argument("--send-records", action="store_true",
                        help="read the file here and send its records to the workers, for a "
                             "file that they cannot read (not on a shared file system)")
    parser.add_argument("--batch", type=int, default=2000,
                        help="records per task when records are sent")
    parser.add_argument("-n", "--structures", type=int, default=1)
    parser.add_argument("-s", "--seed", type=int, default=1)
    parser.add_argument("--count", action="store_true")
    parser.add_argument("--uniform", action="store_true")
    parser.add_argument("--mea", action="store_true")
    parser.add_argument("--gu", action="store_true")
    parser.add_argument("--min-loop", type=int, default=4)
    parser.add_argument("--max-span", type=int)
    parser.add_argument("-f", "--format", default="db", choices=("db", "ct", "bpseq"))
    parser.add_argument("--no-score", action="store_true")
    asked = parser.parse_args(arguments)
    if asked.parts is not None and not 1 <= asked.parts <= 1000000:
        parser.error(f"--parts: {asked.parts} is not a whole number from 1 to 1000000")
    in_parts = asked.file != "-" and not asked.send_records
    if in_parts:
        # Said here, as rna_fold says it, rather than by every task.
        try:
            with open(asked.file, "rb"):
                pass
        except OSError as error:
            sys.stderr.write(f"rna_fold: {asked.file}: {error.strerror}\n")
            return 1
    options = {"structures": asked.structures, "seed": asked.seed, "count": asked.count,
               "uniform": asked.uniform, "mea": asked.mea, "gu": asked.gu,
               "min_loop": asked.min_loop, "max_span": asked.max_span, "format": asked.format,
               "no_score": asked.no_score}

    import dask
    from dask.distributed import Client, LocalCluster
    # Dask's nanny sets MALLOC_TRIM_THRESHOLD_ in its workers, which pins glibc's threshold for
    # mapping memory, so that every record's table is mapped and unmapped anew: folds take
    # twice as long. The workers of the local cluster go without it.
    spawned = dict(dask.config.get("distributed.nanny.pre-spawn-environ"))
    spawned.pop("MALLOC_TRIM_THRESHOLD_", None)
    dask.config.set({"distributed.nanny.pre-spawn-environ": spawned})
    dask.config.set({
        # Each worker forked from one process that has imported Dask, instead of a new
        # interpreter importing it anew: a second of processor time saved per worker.
        "distributed.worker.multiprocessing-method": "forkserver",
        # The profiler would look at every task's stack a hundred times a second, for a
        # dashboard that the recipe's local cluster does not serve.
        "distributed.worker.profile.enabled": False,
    })
    with contextlib.ExitStack() as held:
        if asked.scheduler:
            client = held.enter_context(Client(asked.scheduler))
        else:
            # Closed before the recipe ends, so that no worker outlives it.
            cluster = held.enter_context(LocalCluster(
                n_workers=asked.workers, threads_per_worker=1, processes=True,
                dashboard_address=None))
            client = held.enter_context(Client(cluster))
        in_flight = max(1, 4 * sum(client.nthreads().values()))
        waiting = collections.deque()
        failed = False

        # A standard output without bytes beneath (in a notebook, say) is given the text.
        out = getattr(sys.stdout, "buffer", None)

        def write_oldest():
            future, said = waiting.popleft()
            text, messages = future.result()
            if out is not None:
                out.write(text)
            else:
                sys.stdout.write(text.decode("utf-8", "surrogateescape"))
            for message in messages + said:
                sys.stderr.write(f"rna_fold: {message}\n")
            return bool(messages or said)

        try:
            if in_parts:
                # A few parts per worker thread keep the threads busy to the end; each part
                # scans the file's bytes before its own (a gzip file: reads them), so many more
                # would only scan more.
                parts = asked.parts or 3 * sum(client.nthreads().values())
                for part in range(1, parts + 1):
                    waiting.append((client.submit(fold_part, asked.file, part, parts, options,
                                                  pure=False), []))
                    if len(waiting) >= in_flight:
                        failed = write_oldest() or failed
            for batch, said in () if in_parts else batches(asked.file, asked.batch):
                # Dask looks into every list and tuple of a task's arguments for futures, record
                # by record, which cost this one process more than the workers' folds; bytes
                # it sends as they are.
                pickled = pickle.dumps(batch, protocol=pickle.HIGHEST_PROTOCOL)
                waiting.append((client.submit(fold_batch, pickled, options, pure=False), said))
                if len(waiting) >= in_flight:
                    failed = write_oldest() or failed
            while in_parts and waiting:
                failed = write_oldest() or failed
        except OSError as error:
            if in_parts:
                # This process could open the file; a worker could not.
                sys.stderr.write(f"rna_fold: {asked.file}: {error.strerror} (the workers cannot "
                                 "read it: name it on a file system they share, or give "
                                 "--send-records)\n")
                return 1
            sys.stderr.write(f"rna_fold: {asked.file}: {error.strerror}\n")
            failed = True
        while waiting:
            failed = write_oldest() or failed
    sys.stdout.flush()
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
