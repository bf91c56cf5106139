"""The history file of a run (history=, resume=): the powell tool's
--history format, written and read the way the tool writes and reads it, so
that a file goes from one to the other and to powell-plot unchanged.

A row is "E,I,F,X0,...,X{n-1},CCCCCCCC": the evaluation's number in its run,
the iteration, the value (or the word "failed" for a call that raised, which
is no value), the point, and the CRC-32 (zlib's) of the bytes before the
comma that precedes it, in 8 lowercase hex digits, so that a row edited or
damaged since is refused instead of replayed. Files written before the check
column existed have none, stay readable, and are continued without it."""
import functools
import hashlib
import math
import os
import pickle
import re
import stat
import struct
import time
import warnings
import weakref
import zlib

try:
    import fcntl
except ImportError:  # no flock (Windows): the file is written without a lock, as on NFS
    fcntl = None


def round_trip(value):
    """The text the tool writes for a double: the shortest decimal digits
    that read back as exactly value (Python's repr finds the same digits),
    laid out as C++'s std::to_chars lays them out: fixed or scientific,
    whichever is shorter, fixed on a tie, the exponent with a sign and at
    least two digits ("100", "1e-06", "1e+22", "0.001", "-0"), a whole
    number in fixed form with all its exact digits; "nan" and "-nan" keep a
    NaN's sign."""
    if value != value:
        return "-nan" if math.copysign(1.0, value) < 0 else "nan"
    if math.isinf(value):
        return "-inf" if value < 0 else "inf"
    text = repr(float(value))
    sign = ""
    if text[0] == "-":
        sign, text = "-", text[1:]
    mantissa, _, exponent = text.partition("e")
    whole, _, fraction = mantissa.partition(".")
    digits = whole + fraction
    point = len(whole) + (int(exponent) if exponent else 0)  # digits before the decimal point
    stripped = digits.lstrip("0")
    point -= len(digits) - len(stripped)
    digits = stripped.rstrip("0")
    if not digits:
        return sign + "0"
    count = len(digits)
    if point <= 0:
        fixed = "0." + "0" * -point + digits
    elif point >= count:
        # A whole number: std::to_chars prints it exactly, every digit
        # (2**63 is 9223372036854775808, not the shortest 9223372036854776000).
        fixed = str(int(abs(value)))
    else:
        fixed = digits[:point] + "." + digits[point:]
    power = point - 1
    scientific = digits[0] + ("." + digits[1:] if count > 1 else "") + ("e-" if power < 0 else "e+") + \
        f"{abs(power):02d}"
    return sign + (fixed if len(fixed) <= len(scientific) else scientific)


class HistoryInUse(OSError):
    """Another live run, of Python or of the powell tool, is writing the
    history file named."""


FAILED = "failed"  # the F field of a call that raised: it has no value
_CHECK_DIGITS = 8


def _header(n, checked):
    return "evaluation,iteration,f" + "".join(f",x{i}" for i in range(n)) + (",check" if checked else "")


def row_check(body):
    """The check of a row whose bytes before its check's comma are body."""
    return b"%08x" % zlib.crc32(body)


def _lock(fd, path):
    if fcntl is None:
        return
    try:
        fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except BlockingIOError:
        os.close(fd)
        raise HistoryInUse(f"history file {path} is being written by another run; name another file") from None
    except OSError:
        pass  # a file system without locks (ENOLCK on some NFS mounts): the lock guards against a mistake only


def _let_go_of_histories_in_child():
    """In any process forked while a run holds a history open (a worker of
    the caller's own process pool too): its copy of the descriptor would
    hold the lock for as long as the child lives."""
    for history in list(_OPEN_HISTORIES):
        history.let_go_in_child()


_OPEN_HISTORIES = weakref.WeakSet()
if hasattr(os, "register_at_fork"):
    os.register_at_fork(after_in_child=_let_go_of_histories_in_child)


class HistoryFile:
    """The history being written: claimed (opened and locked, unchanged) as
    soon as it exists, created when the run starts. Each row reaches the
    file, by one write, before the run makes its next call, so a killed
    process loses only the call in flight; the file is handed to the disk
    every few seconds and at the end. The lock is the tool's (flock), so a
    Python run and a run of the tool exclude each other too."""

    SYNC_SECONDS = 5.0  # what a power cut can cost at most, as with the tool

    def __init__(self, path):
        self.path = os.fspath(path)
        self.fd = None
        self.identity = None  # (device, inode) of the open file, for let_go_in_child
        self.regular = True   # a regular file, which has a length to cut
        self.checked = True
        self.last_sync = 0.0
        if os.path.exists(self.path):
            self._open(os.O_WRONLY)

    def _open(self, flags):
        fd = os.open(self.path, flags | os.O_APPEND | getattr(os, "O_CLOEXEC", 0), 0o666)
        _lock(fd, self.path)
        self.fd = fd
        opened = os.fstat(fd)
        self.identity = (opened.st_dev, opened.st_ino)
        self.regular = stat.S_ISREG(opened.st_mode)
        _OPEN_HISTORIES.add(self)

    def let_go_in_child(self):
        """In a process forked while the file was open (a worker of a pool):
        closes its copy of the descriptor, which would hold the lock for as
        long as the child lives (flock belongs to the open file, not to the
        process). Nothing is closed unless the descriptor is this file's,
        so a child that did not inherit it (spawned) loses nothing."""
        if self.fd is None:
            return
        try:
            opened = os.fstat(self.fd)
        except OSError:
            return
        if (opened.st_dev, opened.st_ino) == self.identity:
            os.close(self.fd)
        self.fd = None

    def _claim(self):
        if self.fd is None:
            self._open(os.O_WRONLY | os.O_CREAT)

    def start_afresh(self, n):
        self._claim()
        if self.regular and os.fstat(self.fd).st_size > 0:
            # Empty when this run looked; another run wrote it since.
            raise HistoryInUse(f"history file {self.path} was written by another run while this one started; "
                               "nothing in it is cut: run again to add this run's rows after them, or resume it")
        if self.regular:  # a device (/dev/null) has no length to cut
            os.ftruncate(self.fd, 0)
        self.checked = True
        self._write((_header(n, True) + "\n").encode())
        self.last_sync = time.monotonic()

    def continue_after(self, complete_end, checked):
        """Keeps the header and the complete rows, cuts a row torn by a
        crash; the rows that follow have a check when the file's have."""
        self._claim()
        if self.regular:
            os.ftruncate(self.fd, complete_end)
        self.checked = checked
        self.last_sync = time.monotonic()

    def write(self, evaluation, iteration, f, x):
        """One row; f None for a call that failed."""
        body = (f"{evaluation},{iteration},{FAILED if f is None else round_trip(f)}," +
                ",".join(map(round_trip, x))).encode()
        self._write(body + b"," + row_check(body) + b"\n" if self.checked else body + b"\n")
        now = time.monotonic()
        if now - self.last_sync >= self.SYNC_SECONDS:
            self._sync(self.fd)
            self.last_sync = now

    def _sync(self, fd):
        """Hands the rows to the disk; a device or a pipe has no disk to
        hand them to (EINVAL), as the tool takes it."""
        if self.regular:
            os.fsync(fd)

    def _write(self, data):
        view = memoryview(data)
        while view:
            view = view[os.write(self.fd, view):]

    def close(self):
        """Hands the rows to the disk and lets the file go; an error in that
        is raised (once the file is closed)."""
        if self.fd is None:
            return
        fd, self.fd = self.fd, None
        try:
            self._sync(fd)
        finally:
            os.close(fd)


class Recorded:
    """The evaluations earlier runs wrote to a history, read back exactly:
    points (one row's coordinates after another), values (None for a call
    that failed), the index of the last run's first row, the byte offset
    after the last complete row, and whether the rows carry a check."""

    def __init__(self):
        self.points, self.values, self.last_run_start, self.complete_end, self.checked = [], [], 0, 0, True

    def replay(self):
        """What libpowell replays: the rows with a value, and the index among
        them of the last run's first such row. A failed call is no value: the
        run calls its point again."""
        kept = [i for i, value in enumerate(self.values) if value is not None]
        n = len(self.points) // len(self.values) if self.values else 0
        points = [coordinate for i in kept for coordinate in self.points[i * n:(i + 1) * n]]
        return points, [self.values[i] for i in kept], sum(1 for i in kept if i < self.last_run_start)


# What std::from_chars reads as a double, and nothing else: no "+", no
# space, no underscore, no hexadecimal.
_REAL = re.compile(r"-?(?:(?:[0-9]+\.?[0-9]*|\.[0-9]+)(?:[eE][+-]?[0-9]+)?"
                   r"|(?i:inf(?:inity)?|nan(?:\([0-9A-Za-z_]*\))?))")
_WHOLE = re.compile(r"-?[0-9]+")
_CHECK = re.compile(rb"[0-9a-f]{%d}" % _CHECK_DIGITS)


def _real(text):
    if not _REAL.fullmatch(text):
        return None
    lowered = text.lower()
    if "nan" in lowered:
        return -math.nan if lowered[0] == "-" else math.nan
    value = float(lowered)
    if math.isinf(value) and "inf" not in lowered:
        return None  # out of range, which from_chars refuses
    if value == 0.0 and re.search(r"[1-9]", lowered.partition("e")[0]):
        return None  # underflow to zero, refused likewise
    return value


def _whole(text, bits):
    if not _WHOLE.fullmatch(text):
        return None
    value = int(text)
    return value if -(1 << (bits - 1)) <= value < 1 << (bits - 1) else None


def read_recorded(path, n):
    """Reads the history at path for a run of n variables, by the tool's
    rules (--resume): the header must name n coordinates (and the check
    column, or none in an older file) and every complete row must read,
    numbered one more than the row before or 1, its check matching its
    bytes; a last line without its line end (torn by a kill) is dropped, and
    so is a tail of NUL bytes that a power cut can leave. Raises ValueError
    naming the file and what is wrong with it."""
    path = os.fspath(path)

    def refuse(why):
        return ValueError(f"cannot resume from {path}: {why}")

    try:
        mode = os.stat(path).st_mode
    except OSError as error:
        raise refuse(error.strerror) from None
    if stat.S_ISDIR(mode):
        raise refuse(os.strerror(21))
    if not stat.S_ISREG(mode):
        raise refuse("it is not a regular file")
    with open(path, "rb") as stream:
        data = stream.read()
    longest = (n + 3) * 33 + 1 + _CHECK_DIGITS + 1
    not_this_run = refuse(f"it is not the history of a run of {n} variables")
    lines = data.split(b"\n")
    torn = lines.pop()
    run = Recorded()
    previous = 0
    offset = 0
    for number, raw in enumerate(lines, start=1):
        end = offset + len(raw) + 1
        line = raw[:-1] if raw.endswith(b"\r") else raw
        if number == 1:
            if line not in (_header(n, True).encode(), _header(n, False).encode()):
                raise not_this_run
            run.checked = line.endswith(b",check")
            run.complete_end = end
            offset = end
            continue
        if line and not line.strip(b"\0") and not data[end:].strip(b"\0"):
            break  # NULs to the end of the file: the tail of a power cut
        row = _row(line, n, run.checked) if len(line) <= longest else None
        if row is _DAMAGED:
            raise refuse(f"line {number} was changed or damaged since it was written: its check does not match; "
                         "start a new history, or restore the file")
        if row is None or (row[0] != previous + 1 and row[0] != 1):
            raise refuse(f"line {number} is not a row of this run's history")
        evaluation, value, point = row
        if evaluation == 1:
            run.last_run_start = len(run.values)
        run.values.append(value)
        run.points.extend(point)
        previous = evaluation
        run.complete_end = offset = end
    if len(torn) > longest and torn.strip(b"\0"):
        if not lines:
            raise not_this_run
        raise refuse(f"line {len(lines) + 1} is not a row of this run's history")
    if not lines:
        raise refuse("it has no header line")
    return run


_DAMAGED = object()  # what _row returns for a row whose check does not match


def _row(line, n, checked):
    """(evaluation, value or None for a failed call, point), None for a line
    that is not a row, _DAMAGED for a row whose check does not match."""
    if checked:
        line, comma, check = line.rpartition(b",")
        if not comma or not _CHECK.fullmatch(check):
            return None
        if row_check(line) != check:
            return _DAMAGED
    try:
        fields = line.decode("ascii").split(",")
    except UnicodeDecodeError:
        return None
    if len(fields) != n + 3:
        return None
    evaluation, iteration = _whole(fields[0], 64), _whole(fields[1], 32)
    failed = fields[2] == FAILED
    numbers = [_real(field) for field in fields[3:]]
    value = None if failed else _real(fields[2])
    if evaluation is None or iteration is None or None in numbers or (value is None and not failed):
        return None
    return evaluation, value, numbers


def identity_path(history_path):
    return os.fspath(history_path) + ".objective"


def recorded_objectives(history_path):
    """The lines of HISTORY.objective: which objectives made the values,
    "sha256 DIGEST LIBRARY" for a build of a library the tool loaded,
    "python NAME" for a Python function; [] when there is no record."""
    try:
        with open(identity_path(history_path), encoding="utf-8", errors="replace") as record:
            return [line.rstrip("\n") for line in record if line.strip()]
    except OSError:
        return []


def record_objective(history_path, line, afresh, known):
    """Names this run's objective beside a history that is a regular file: a
    new record for a history started afresh, one line more for a continued
    one whose record does not name it yet. A record that cannot be written
    leaves the history as one that names nothing."""
    if not os.path.isfile(history_path) or (not afresh and line in known):
        return
    try:
        with open(identity_path(history_path), "w" if afresh else "a", encoding="utf-8") as record:
            record.write(line + "\n")
    except OSError:
        pass


def _earlier_history(path, n, objective):
    """A history= file that is not resumed keeps what it holds, as the
    tool's --history does: (its rows, the objectives its record names) when
    it holds rows of this objective, None when it is new or empty. Anything
    but a history of a run of n variables, or one of another objective's
    values, is refused untouched (ValueError)."""
    try:
        if not stat.S_ISREG(os.stat(path).st_mode) or os.path.getsize(path) == 0:
            return None
    except OSError:
        return None
    try:
        earlier = read_recorded(path, n)
    except ValueError as refusal:
        why = str(refusal).removeprefix(f"cannot resume from {path}: ")
        raise ValueError(f"history {path} already holds something else than this run's history ({why}); "
                         "nothing in it is cut: name another file") from None
    builds = recorded_objectives(path)
    if builds and objective not in builds:
        raise ValueError(f"history {path} holds the values of another objective ({identity_path(path)}); "
                         "nothing in it is cut: name another file")
    return earlier, builds


def same_bits(first, second):
    return struct.pack(f"{len(first)}d", *first) == struct.pack(f"{len(second)}d", *second)


def objective_line(fun, args=()):
    """How HISTORY.objective names a Python function: "python MODULE.QUALNAME"
    (a lambda is "<lambda>" in its module, so lambdas are told apart only by
    their module), then, when fun is called with data (minimize's args, a
    functools.partial's arguments), "args-" and the SHA-256 of their pickle:
    the same function given other data is another objective. Data that does
    not pickle is named so that it never matches, and a resume then checks
    a recorded point."""
    data = tuple(args)
    while isinstance(fun, functools.partial):
        data = (fun.args, tuple(sorted(fun.keywords.items())), data)
        fun = fun.func
    module = getattr(fun, "__module__", None) or type(fun).__module__
    name = getattr(fun, "__qualname__", None) or getattr(fun, "__name__", None) or type(fun).__qualname__
    line = f"python {module}.{name}"
    if not data:
        return line
    try:
        digest = hashlib.sha256(pickle.dumps(data, protocol=4)).hexdigest()
    except Exception:  # noqa: BLE001 - whatever pickling raises, the data has no name
        digest = "unnamed-" + os.urandom(8).hex()
    return f"{line} args-{digest}"


def _same_file(first, second):
    try:
        return os.path.samefile(first, second)
    except OSError:
        return False


class Records:
    """What history= and resume= add to a run: the recorded evaluations it
    replays, and the rows it writes. Continuing the resumed file, the calls
    that repeat its last run's rows in order are in it already and the rows
    after them continue that run; the first call that does not repeat its
    row makes this run one of its own, whose rows, the repeated ones too,
    follow every earlier row numbered from 1. Nothing in the file is ever
    cut or rewritten but a last row torn by a kill. This is the tool's
    --history and --resume, row for row."""

    def __init__(self, history, resume, n, objective):
        self.n, self.objective = n, objective
        self.iteration = 0  # iterations completed, for the row of the next call
        self.last_evaluation = 0  # the number of the last call seen
        self.failed_later = []  # points of a batch whose calls failed, written after its finished rows
        self.history = HistoryFile(history) if history is not None else None  # claimed before anything is read
        self.recorded, self.objectives, self.continues = None, [], False
        self.earlier = None  # a history= file of earlier runs that is not resumed: its rows stay
        try:
            if resume is not None:
                self.resume_path = os.fspath(resume)
                self.recorded = read_recorded(resume, n)
                self.objectives = recorded_objectives(resume)
                self.continues = history is not None and _same_file(history, resume)
            if history is not None and not self.continues:
                self.earlier = _earlier_history(os.fspath(history), n, objective)
        except BaseException:
            self.close()
            raise
        recorded = self.recorded
        self.last_run_rows = len(recorded.values) - recorded.last_run_start if self.continues else 0
        self.repeating = self.continues
        self.repeated_iterations = []

    def check_objective(self, evaluate, name):
        """Recorded values serve only the objective that made them. A record
        that names other objectives than this one (another Python function,
        or a library the tool loaded) is taken when this objective gives the
        first recorded value again, bit for bit: evaluate is called once, as
        the tool's --recheck-objective does, and so is a history with checks
        whose record was lost. An older history with no record is taken as
        it is."""
        recorded = self.recorded
        # A file with checks always has its record beside it: one missing
        # was lost, and the values could be any objective's.
        if recorded is None or (not self.objectives and not recorded.checked) or self.objective in self.objectives:
            return
        first = next((i for i, value in enumerate(recorded.values) if value is not None), None)
        if first is None:
            return
        value = float(evaluate(recorded.points[first * self.n:(first + 1) * self.n]))
        if not same_bits([value], [recorded.values[first]]):
            raise ValueError(f"cannot resume from {self.resume_path}: {name} gives {round_trip(value)} at the first "
                             f"recorded point, where the history has {round_trip(recorded.values[first])} (made by "
                             f"{'; '.join(self.objectives) or 'an objective its lost record named'}): it is another "
                             "objective; start a new history")

    def start(self):
        """Opens the history for the run's rows and names the objective beside it."""
        if self.history is None:
            return
        if self.continues:
            self.history.continue_after(self.recorded.complete_end, self.recorded.checked)
        elif self.earlier is not None:
            earlier, builds = self.earlier
            self.history.continue_after(earlier.complete_end, earlier.checked)
            rows = len(earlier.values)
            warnings.warn(f"{self.history.path} already holds {rows} evaluation{'' if rows == 1 else 's'}; this "
                          f"run's follow them as a run of their own (resume={self.history.path!r} would take their "
                          "values)", stacklevel=4)
            record_objective(self.history.path, self.objective, False, builds)
            return
        else:
            self.history.start_afresh(self.n)
        record_objective(self.history.path, self.objective, not self.continues, self.objectives)

    def evaluation(self, x, f, evaluation, failed=False):
        """The row of one call: x the point (a list), f its value; failed
        for a call that raised, which has no value. A recorded row of a
        failed call is repeated by no call: the run that calls its point
        again is one of its own."""
        self.last_evaluation = evaluation
        if self.history is None:
            return
        if self.repeating:
            if evaluation <= self.last_run_rows:
                index = self.recorded.last_run_start + evaluation - 1
                if not failed and self.recorded.values[index] is not None and \
                        same_bits(x, self._recorded_point(evaluation)):
                    self.repeated_iterations.append(self.iteration)
                    return
                for repeated in range(1, evaluation):
                    index = self.recorded.last_run_start + repeated - 1
                    self.history.write(repeated, self.repeated_iterations[repeated - 1], self.recorded.values[index],
                                       self._recorded_point(repeated))
            self.repeating = False
        self.history.write(evaluation, self.iteration, None if failed else f, x)

    def fail_after_batch(self, x):
        """A call of the batch under way failed at x: its row follows the
        rows of the batch's finished calls, which libpowell reports as it
        takes them in, and is written before the file is let go."""
        self.failed_later.append(list(x))

    def _recorded_point(self, evaluation):
        row = self.recorded.last_run_start + evaluation - 1
        return self.recorded.points[row * self.n:(row + 1) * self.n]

    def close(self):
        if self.history is not None:
            try:
                while self.failed_later:
                    self.evaluation(self.failed_later.pop(0), None, self.last_evaluation + 1, failed=True)
            finally:
                history, self.history = self.history, None
                history.close()
