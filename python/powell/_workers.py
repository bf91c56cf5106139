"""powell.minimize(..., workers=...): each batch of points evaluated at once
on a process pool or on any executor with submit or map."""
import concurrent.futures
import ctypes
import math
import multiprocessing
import os
import pickle
import signal
import sys
import time

from powell._optimizer import Optimizer

PR_SET_PDEATHSIG = 1  # linux/prctl.h


def _evaluate(fun, x, args):
    """fun at x, in a worker; top level so that a process pool can send it."""
    return float(fun(x, *args))


def _die_with_parent(parent):
    """Linux: the kernel kills this worker when the process that started it
    ends, however it ends (SIGKILL too), so that no worker outlives a run.
    parent is that process when it is the one this worker was forked from
    (then a worker whose parent went before the request is made ends at
    once), None under a fork server. Elsewhere nothing is done: the worker
    ends when the pool is shut down."""
    if not sys.platform.startswith("linux"):
        return
    try:
        prctl = ctypes.CDLL(None, use_errno=True).prctl
    except (OSError, AttributeError):
        return
    prctl.argtypes = [ctypes.c_int, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong]
    if prctl(PR_SET_PDEATHSIG, signal.SIGKILL, 0, 0, 0) == 0 and parent is not None and os.getppid() != parent:
        os._exit(1)


def _start_worker(parent, history):
    """The initializer of this run's own pool: each worker dies with the run
    and lets the history file go at once; a worker forked while the file
    was open would otherwise hold its lock for as long as it lives."""
    _die_with_parent(parent)
    if history is not None:
        history.let_go_in_child()


def _pool(workers, records):
    context = multiprocessing.get_context()
    parent = os.getpid() if context.get_start_method() == "fork" else None
    history = records.history if records is not None else None
    return concurrent.futures.ProcessPoolExecutor(max_workers=workers, mp_context=context,
                                                  initializer=_start_worker, initargs=(parent, history))


def _executor(workers, records=None):
    """(executor, whether this run owns it, the points a batch holds)."""
    if isinstance(workers, bool):
        raise TypeError("workers must be a number of processes or an executor, not a bool")
    if isinstance(workers, int):
        if workers < 1:
            raise ValueError(f"workers = {workers}: at least one process is needed")
        return _pool(workers, records), True, workers
    if not (hasattr(workers, "submit") or hasattr(workers, "map")):
        raise TypeError(f"workers must be a number of processes or have submit or map, "
                        f"not {type(workers).__name__}")
    # concurrent.futures' pools and mpi4py's say how many workers they have;
    # others get a batch as wide as this machine.
    size = getattr(workers, "_max_workers", None) or getattr(workers, "max_workers", None)
    return workers, False, int(size) if isinstance(size, int) and size > 0 else (os.cpu_count() or 1)


def _check_sendable(fun, args):
    try:
        pickle.dumps((fun, args))
    except Exception as error:
        raise TypeError("workers=N evaluates fun in other processes, which needs fun and args that pickle can "
                        "send (a function defined at the top level of a module, not a lambda or closure); "
                        "pass workers=concurrent.futures.ThreadPoolExecutor(N) to use threads instead") from error


class _TimeUp(Exception):
    """The time limit came while a batch was being evaluated."""


def _seconds_left(deadline):
    return None if deadline is None else max(0.0, deadline - time.monotonic())


def _values_by_submit(executor, fun, args, points, values, failed, deadline):
    """Fills values in place, in the batch's order. On an error the
    finished values stay filled, failed gets the indices of the points whose
    calls raised, and the error is raised; at the deadline the evaluations
    still running are given up and _TimeUp is raised."""
    futures = [executor.submit(_evaluate, fun, x, args) for x in points]
    try:
        for i, future in enumerate(futures):
            concurrent.futures.wait((future,), timeout=_seconds_left(deadline))
            if not future.done():
                raise _TimeUp
            values[i] = future.result()
    except (KeyboardInterrupt, _TimeUp):
        _keep_finished(futures, values)
        raise
    except BaseException:
        # The others were sent already: their values are kept, not lost,
        # those that finish before the time limit.
        concurrent.futures.wait(futures, timeout=_seconds_left(deadline))
        _keep_finished(futures, values)
        failed.extend(_failed(futures))
        raise


def _keep_finished(futures, values):
    for i, future in enumerate(futures):
        if values[i] is None and future.done() and not future.cancelled() and future.exception() is None:
            values[i] = future.result()
        elif not future.done():
            future.cancel()


def _failed(futures):
    return [i for i, future in enumerate(futures)
            if future.done() and not future.cancelled() and future.exception() is not None]


def _values_by_map(executor, fun, args, points, values, failed, deadline):
    """As _values_by_submit, for an executor with map only: the call that
    raised is the first whose value did not come."""
    try:
        results = executor.map(_evaluate, [fun] * len(points), points, [args] * len(points),
                               **({} if deadline is None else {"timeout": _seconds_left(deadline)}))
        for i, value in enumerate(results):
            values[i] = value
    except TimeoutError:
        if deadline is not None and time.monotonic() >= deadline:
            raise _TimeUp from None
        failed.append(values.index(None))
        raise
    except KeyboardInterrupt:
        raise
    except BaseException:
        failed.append(values.index(None))
        raise


def _end_pool(executor, evaluations_running):
    """Shuts this run's own pool down; workers still in an evaluation that
    the run gave up (at its time limit, or Ctrl-C) are killed first, as
    shutting down would wait for them, for ever if one hangs."""
    if evaluations_running:
        for process in list((getattr(executor, "_processes", None) or {}).values()):
            try:
                process.kill()
            except (OSError, ValueError):
                pass  # gone already
    executor.shutdown(wait=True, cancel_futures=True)


def minimize_on_workers(fun, args, settings, run, workers, records=None, start=lambda: None):
    """The run of minimize(..., workers=workers); start() is called once the
    workers are known good, before the first point is asked for. With a
    time limit the run ends within it even while an evaluation hangs: the
    batch is given up with the values that came, and the run ends with the
    best point seen and the time-limit status."""
    executor, owned, parallel = _executor(workers, records)
    try:
        if owned:
            _check_sendable(fun, args)
        start()
    except BaseException:
        if owned:
            executor.shutdown(wait=False)
        raise
    settings.options.parallel = parallel
    evaluate = _values_by_submit if hasattr(executor, "submit") else _values_by_map
    limit = settings.options.max_seconds
    deadline = time.monotonic() + limit if math.isfinite(limit) else None
    optimizer = Optimizer._from_settings(settings, run)
    given_up = False  # evaluations of this pool still running, which no one waits for
    try:
        try:
            while points := optimizer.ask():
                values, failed = [None] * len(points), []
                try:
                    evaluate(executor, fun, args, points, values, failed, deadline)
                except KeyboardInterrupt:
                    given_up = True
                    optimizer.stop(values)
                    raise
                except _TimeUp:
                    given_up = run.timed_out = True
                    optimizer.stop(values)
                    continue
                except BaseException as error:  # raised again, with the best point seen, by result
                    given_up = deadline is not None and time.monotonic() >= deadline
                    run.fail(error, "fun")
                    if records is not None:
                        for i in failed:
                            records.fail_after_batch(points[i])
                    optimizer._end(values, interrupted=False)
                    continue
                optimizer.tell(values)
        except KeyboardInterrupt as stop:
            # Ctrl-C, in a batch or between two: the run ends at once with
            # the values it has, and result raises powell.Interrupted.
            run.interrupted = True
            run.error = stop
            run.stop.value = 1
            while optimizer.ask():
                optimizer.stop()
        return optimizer.result
    finally:
        optimizer.close()
        if owned:
            _end_pool(executor, given_up)
