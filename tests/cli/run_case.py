#!/usr/bin/env python3
"""Runs the powell binary on one transcript case and compares the result.

A case file holds header lines, then the expected streams:

    # a comment
    args: quadratic{ext} 0 0 1e-6 100 0.1
    status: 0
    calls: 557
    platform: posix
    stdout:
    <every line of standard output, exactly>
    stderr:
    <every line of standard error, exactly>

args are split as a POSIX shell would ("" is an empty argument). {ext} is
the platform's library suffix, in args and expected text alike. A missing
stdout: or stderr: section means that stream must be empty. With calls: the
case runs the counting objective, which reports its call count when unloaded.
With platform: the case runs only on that platform (posix or windows) and is
reported as skipped elsewhere.
Windows text streams end lines with CRLF: with --crlf every expected line end
becomes CRLF before the comparison.
"""

import argparse
import os
import shlex
import subprocess
import sys
import tempfile

SECTIONS = ("stdout:", "stderr:")
SKIPPED = 77  # CTest's SKIP_RETURN_CODE


def parse_case(path, ext):
    headers = {}
    streams = {"stdout:": "", "stderr:": ""}
    current = None
    with open(path, encoding="utf-8", newline="") as case_file:
        for line in case_file:
            bare = line.rstrip("\n")
            if bare in SECTIONS:
                current = bare
            elif current is not None:
                streams[current] += line
            elif bare and not bare.startswith("#"):
                key, _, value = bare.partition(":")
                headers[key.strip()] = value.strip()
    args = [arg.replace("{ext}", ext) for arg in shlex.split(headers["args"])]
    expected = {
        "status": int(headers.get("status", "0")),
        "stdout": streams["stdout:"].replace("{ext}", ext),
        "stderr": streams["stderr:"].replace("{ext}", ext),
        "calls": int(headers["calls"]) if "calls" in headers else None,
        "platform": headers.get("platform"),
    }
    return args, expected


def show_difference(name, expected, actual):
    print(f"--- {name} expected:\n{expected!r}\n--- {name} actual:\n{actual!r}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True, help="the powell binary")
    parser.add_argument("--workdir", required=True, help="folder with the objective libraries")
    parser.add_argument("--ext", required=True, help="library suffix, .so or .dll")
    parser.add_argument("--emulator", default="", help="command that runs the binary, e.g. wine")
    parser.add_argument("--crlf", action="store_true", help="expect CRLF line ends")
    parser.add_argument("--platform", required=True, choices=("posix", "windows"))
    parser.add_argument("--timeout", type=float, default=120.0)
    parser.add_argument("case")
    options = parser.parse_args()

    args, expected = parse_case(options.case, options.ext)
    if expected["platform"] not in (None, options.platform):
        print(f"runs on {expected['platform']} only")
        return SKIPPED
    if options.crlf:
        for stream in ("stdout", "stderr"):
            expected[stream] = expected[stream].replace("\n", "\r\n")

    env = dict(os.environ)
    calls_name = None
    if expected["calls"] is not None:
        # A relative name, so the same path works for Linux and Windows binaries.
        handle, calls_path = tempfile.mkstemp(prefix="calls-", suffix=".txt", dir=options.workdir)
        os.close(handle)
        os.remove(calls_path)
        calls_name = os.path.basename(calls_path)
        env["POWELL_CALLS_FILE"] = calls_name

    command = shlex.split(options.emulator) + [os.path.abspath(options.tool)] + args
    result = subprocess.run(command, cwd=options.workdir, env=env, capture_output=True,
                            timeout=options.timeout, stdin=subprocess.DEVNULL)
    actual = {
        "status": result.returncode,
        "stdout": result.stdout.decode("utf-8", "replace"),
        "stderr": result.stderr.decode("utf-8", "replace"),
    }

    failures = [key for key in ("status", "stdout", "stderr") if actual[key] != expected[key]]
    if calls_name is not None:
        calls_path = os.path.join(options.workdir, calls_name)
        try:
            with open(calls_path, encoding="ascii") as calls_file:
                actual["calls"] = int(calls_file.read().split()[1])
            os.remove(calls_path)
        except (OSError, IndexError, ValueError):
            actual["calls"] = None
        if actual["calls"] != expected["calls"]:
            failures.append("calls")

    for key in failures:
        show_difference(key, expected[key], actual[key])
    print("command:", shlex.join(command))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
