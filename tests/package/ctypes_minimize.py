"""Minimises the worked quadratic through libpowell's C API from Python's
ctypes, as a foreign-function caller would, and checks the result.

    ctypes_minimize.py LIBPOWELL
"""
import ctypes
import sys


class Result(ctypes.Structure):
    _fields_ = [("f", ctypes.c_double), ("evaluations", ctypes.c_int64),
                ("iterations", ctypes.c_int32), ("status", ctypes.c_int32)]


OBJECTIVE = ctypes.CFUNCTYPE(ctypes.c_double, ctypes.POINTER(ctypes.c_double), ctypes.c_int32, ctypes.c_void_p)


def main():
    library = ctypes.CDLL(sys.argv[1])
    library.powell_minimize.restype = ctypes.c_int
    library.powell_minimize.argtypes = [OBJECTIVE, ctypes.c_void_p, ctypes.POINTER(ctypes.c_double), ctypes.c_int32,
                                        ctypes.c_double, ctypes.c_int32, ctypes.c_double, ctypes.POINTER(Result)]
    library.powell_status_message.restype = ctypes.c_char_p
    library.powell_status_message.argtypes = [ctypes.c_int32]

    calls = []

    def tilted_bowl(x, n, user):
        calls.append(n)
        u = x[0] - 1.0
        v = x[1] + 2.0
        return u * u + 10.0 * (v * v) + x[0] * x[1]

    callback = OBJECTIVE(tilted_bowl)
    x = (ctypes.c_double * 2)(0.0, 0.0)
    result = Result()
    status = library.powell_minimize(callback, None, x, 2, 1e-6, 100, 0.1, ctypes.byref(result))
    shown = "%g %g %g" % (x[0], x[1], result.f)
    message = library.powell_status_message(status).decode()
    print(message, shown, result.evaluations, len(calls))
    failures = []
    if status != 0 or message != "converged":
        failures.append("status %d (%s)" % (status, message))
    if shown != "2.05128 -2.10256 -3.10256":
        failures.append("result " + shown)
    if result.evaluations != 557 or len(calls) != 557 or set(calls) != {2}:
        failures.append("evaluations %d, calls %d" % (result.evaluations, len(calls)))
    if failures:
        sys.exit("ctypes run: " + "; ".join(failures))


if __name__ == "__main__":
    main()
