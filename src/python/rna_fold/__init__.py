"""Secondary structures of RNA by maximum base pairing, exactly: the largest number of pairs,
the exact number of optimal structures, draws and listings of them, and pictures.

fold() folds one sequence and keeps its table; fold_records() folds a batch of records as the
command line folds a file of them, on all cores, and gives light results or the command line's
text; read_fasta() reads sequence files as the command line does; svg() draws a structure.
Every function and class here pickles, so they travel to the workers of Dask, multiprocessing
and the like: a function by its name, a Fold as what folds it again, a Fold_Result whole.
"""

import os
import sys

from . import _rna_fold
from ._rna_fold import Fold, _Records, __version__

__all__ = ["fold", "fold_records", "read_fasta", "svg", "Fold", "Fold_Result", "Too_Long_Error",
           "__version__"]


class Too_Long_Error(ValueError, MemoryError):
    """A sequence, or what was asked of it, that does not fit into the memory left, with the
    command line's too-long message; both a ValueError and a MemoryError."""


_open_errors = {}


def _open_error(number, path):
    """The exception for a file that cannot be opened: the OSError of its errno (so
    FileNotFoundError for a missing file), which is also a ValueError as every error of the
    package's values; one class per kind, which pickles as what makes it again."""
    base = type(OSError(number, ""))
    made = _open_errors.get(base)
    if made is None:
        made = type(base.__name__, (base, ValueError),
                    {"__module__": "rna_fold",
                     "__reduce__": lambda self: (_open_error, (self.errno, self.filename))})
        _open_errors[base] = made
    return made(number, os.strerror(number), path)


def _in_dask_worker():
    """True when called from a task of a Dask worker, whose other threads run other tasks."""
    distributed = sys.modules.get("distributed")
    if distributed is None:
        return False
    try:
        distributed.get_worker()
    except (ValueError, AttributeError):
        return False
    return True


def _threads_of_host(threads):
    """The threads to fold with: threads when given; else what RNA_FOLD_THREADS says; else one
    inside a Dask worker's task; else None, every core the process may use."""
    if threads is not None:
        return threads
    setting = os.environ.get("RNA_FOLD_THREADS", "")
    if setting.isdigit() and int(setting) > 0:
        return None
    return 1 if _in_dask_worker() else None


_THREADS_RULE = (
    "threads=None takes the threads the host allows: RNA_FOLD_THREADS when it is set, else "
    "one inside a task of a Dask worker (whose other threads run other tasks), else every core "
    "the process may use (its CPU affinity and control group's quota).")


def fold(seq, gu=False, min_loop=4, max_span=None, threads=None, *, constraint=None, header="",
         progress=None):
    """Folds seq, a str, and gives a Fold, which keeps the table.

    Letters are read as the command line reads them: lower case as upper, T as U, white space
    dropped; other letters, '-' and '.' keep their place and never pair, and any other
    character (a digit, punctuation) is no base and raises ValueError. gu lets G-U pair too,
    min_loop is the least number of unpaired bases inside a hairpin, max_span the largest
    j - i of a pair (None: no limit), threads the threads of the fill. constraint is a line of
    hard constraints as RNAfold writes them, one mark per base (. none, x unpaired, ( and )
    paired with each other, | paired, < with a later base, > with an earlier one; None: none),
    which every structure, count and frequency then meets, and header the record's header,
    which seeds the draws and titles the pictures as on the command line. progress, when
    given, is called with the fraction of the fill done (0 to 1) whenever its percentage
    changes, and with 1 at the end; what it raises is raised once the fill has ended.

    {threads}

    Raises TypeError for an argument of the wrong type (a bool is no int, an int no bool),
    ValueError for a bad value (a character that is not ASCII, a number out of range, a
    constraint that is wrong or that no structure meets), and Too_Long_Error, a ValueError and
    a MemoryError, for a sequence too long for the memory left. The fill releases the
    interpreter's lock; an interrupt during it is raised once it has ended.
    """
    return _rna_fold.fold(seq, gu, min_loop, max_span, _threads_of_host(threads), constraint,
                          header, progress)


fold.__doc__ = fold.__doc__.replace("{threads}", _THREADS_RULE)


def _refolded(seq, gu, min_loop, max_span, constraint, header):
    """The Fold that a pickled one stands for: folded again here, on this host's threads."""
    return fold(seq, gu, min_loop, max_span, constraint=constraint, header=header)


class Fold_Result:
    """What fold_records() gives for one record, light enough to send anywhere: header and
    sequence (as folded), pairs (the largest number of pairs), structures (a list of
    dot-bracket strings), count (the exact number of optimal structures as an int, with
    count=True, else None), frequencies ({(i, j): p} with positions from 0, as
    Fold.frequencies(), with frequencies=True, else None) and error (None, or the command
    line's message for a record that could not be folded, whose pairs are then None)."""

    __slots__ = ("header", "sequence", "pairs", "structures", "count", "frequencies", "error")

    def __init__(self, header, sequence, pairs=None, structures=(), count=None, frequencies=None,
                 error=None):
        self.header = header
        self.sequence = sequence
        self.pairs = pairs
        self.structures = list(structures)
        self.count = count
        self.frequencies = frequencies
        self.error = error

    def _fields(self):
        return (self.header, self.sequence, self.pairs, self.structures, self.count,
                self.frequencies, self.error)

    def __reduce__(self):
        return (Fold_Result, self._fields())

    def __eq__(self, other):
        if not isinstance(other, Fold_Result):
            return NotImplemented
        return self._fields() == other._fields()

    __hash__ = None

    def __len__(self):
        """The length of the sequence as folded."""
        return len(self.sequence)

    def __repr__(self):
        if self.error is not None:
            return f"<rna_fold.Fold_Result {self.header!r}: {self.error}>"
        return (f"<rna_fold.Fold_Result {self.header!r} of {len(self.sequence)} bases, "
                f"{self.pairs} pairs, {len(self.structures)} structures>")


def fold_records(records, structures=1, seed=1, count=False, uniform=False, mea=False, gu=False,
                 min_loop=4, max_span=None, format="db", no_score=False, threads=None,
                 text=False, *, frequencies=False, lines=False, shard=None):
    """Folds a batch of records in one call, as the command line folds a file of them: on the
    threads asked, the records side by side, with the interpreter's lock released while they
    fold (an interrupt stops the batch once the window of records being folded, at most
    8,192, is done).

    records is an iterable of (header, sequence) pairs, or a path (str, bytes or os.PathLike)
    of a sequence file, FASTA or plain, gzip or not, read as the command line reads it (lines:
    as --lines). Gives a list with a Fold_Result per record, in order, or with text=True
    exactly the text rna_fold writes on standard output for the same records and options, as
    a str (any byte of the file that is not UTF-8 kept as a lone surrogate): structures is
    -n, seed -s, count --count, uniform --uniform, mea --mea, gu --gu, min_loop --min-loop,
    max_span --max-span, format -f ('db', 'ct' or 'bpseq'), no_score --no-score, threads -j,
    frequencies the frequencies of --dot-plot in the results. A record that cannot be folded
    gets its error in its result, or with text=True, as on the command line, no text and a
    warning (RuntimeWarning) with the command line's message; the command line's remarks about
    the input (a file without '>' of several lines, folded as one sequence) are warnings too.

    shard=(K, N), or 'K/N', folds only the K-th of N parts of the file at path, as rna_fold
    --shard K/N does (1 <= K <= N <= 1,000,000): the parts are contiguous, about equal in bytes,
    and their texts for K = 1 to N joined are the text of the whole file, byte for byte, --lines
    names included; each part reads the file from its start, counting the records before its
    own. Records given as pairs are not cut: shard with them is a TypeError.

    {threads}

    Raises TypeError for an argument of the wrong type, ValueError for a bad value, and the
    OSError of a path that cannot be opened (also a ValueError).
    """
    path = shown = None
    if isinstance(records, (str, bytes, os.PathLike)):
        raw = os.fsencode(records)
        if b"\0" in raw:
            raise ValueError("the path holds a NUL character")
        path, shown = raw, os.fsdecode(raw)
    made = _rna_fold.fold_records(
        records=records, path=path, shown=shown, structures=structures, seed=seed, count=count,
        uniform=uniform, mea=mea, gu=gu, min_loop=min_loop, max_span=max_span, format=format,
        no_score=no_score, threads=_threads_of_host(threads), text=text,
        frequencies=frequencies, lines=lines, shard=shard, result_type=Fold_Result)
    given, messages = made
    if messages:
        import warnings
        for message in messages:
            warnings.warn(message, RuntimeWarning, stacklevel=2)
    return given


fold_records.__doc__ = fold_records.__doc__.replace("{threads}", _THREADS_RULE)


def read_fasta(path, lines=False):
    """An iterator of (header, sequence) over the records of a file, FASTA or plain (one record
    named after the file, or with lines=True one record per non-empty line, line_K), gzip or
    not, read as the command line reads it; path is a str, bytes or os.PathLike, '-' standard
    input. Streamed, so a file of any size can be read; a record is never given cut: one whose
    sequence does not fit into memory raises Too_Long_Error with the command line's too-long
    message, and one whose header is too long to keep ValueError, after which the iterator goes
    on with the next record. It pickles as the file and the place reached (not for standard
    input), the other side reading the file again up to there.

    Raises the OSError of the system (FileNotFoundError, ...), which is also a ValueError, when
    the file cannot be opened, and ValueError when it cannot be read or is not a sequence
    file.
    """
    return _rna_fold.read_fasta(path, lines)


def _reread(path, lines, given):
    """The records of a pickled read_fasta() iterator: the file read again up to the place."""
    records = read_fasta(path, lines)
    for _ in range(given):
        try:
            next(records)
        except StopIteration:
            break
        except ValueError:
            pass
    return records


def svg(seq, dot_bracket, layout="arc", title=""):
    """The SVG picture of a structure of seq given in dot-bracket, as a str, byte for byte what
    the command line's --svg draws for a record of header title: layout 'arc' (an arc diagram)
    or 'radial' (the 2D drawing of stems and loops, as --layout radial). Raises TypeError for
    an argument that is not a str, ValueError for a structure that does not fit seq or an
    unknown layout."""
    return _rna_fold.svg(seq, dot_bracket, layout, title)
