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
    trace:
    <every line of the load and release trace, exactly>

args are split as a POSIX shell would ("" is an empty argument). {ext} is
the platform's library suffix, in args and expected text alike. A missing
stdout: or stderr: section means that stream must be empty. With calls: the
case runs the counting objective, which reports its call count when unloaded.
With platform: the case runs only on that platform (posix or windows) and is
reported as skipped elsewhere. env: NAME=VALUE ... sets variables for the
tool (and so for its objective).
An argument {repeat:N:TEXT} stands for N arguments TEXT, and an expected line
{repeat:N:TEXT} for N lines TEXT in which {i} counts 0, 1, ..., N - 1; they
keep a case with thousands of coordinates short. {elapsed} in an expected
line stands for a time as --progress prints it ("0.02 s", "1:02:03"), which
no two runs share.
With a trace: section the tool runs with POWELL_TRACE_FILE naming a fresh
file. The release_probe objectives append "unloaded" to it when released
(on Windows "unloaded at process exit" when the process ends first), and on
POSIX the --preload library (dl_trace) appends each dlopen and dlclose, and
"main returned" when main has returned. The file must then hold exactly the
trace: lines; an empty trace: section expects no file or an empty one.
Windows text streams end lines with CRLF: with --crlf every expected line end
becomes CRLF before the comparison. Under Wine, a run that printed nothing
and ended with a status it did not expect is run again (twice at most).
"""

import argparse
import os
import re
import shlex
import subprocess
import sys
import tempfile

SECTIONS = ("stdout:", "stderr:", "trace:")
SKIPPED = 77  # CTest's SKIP_RETURN_CODE
REPEAT = re.compile(r"^\{repeat:(\d+):(.*)\}$")
WINE_RETRIES = 2
ELAPSED = "{elapsed}"
ELAPSED_PATTERN = r"(\d+\.\d\d s|\d+:\d\d:\d\d)"


def same_text(expected, actual):
    """True when actual is expected, each {elapsed} matching any time."""
    if not isinstance(expected, str) or ELAPSED not in expected:
        return actual == expected
    pattern = ELAPSED_PATTERN.join(map(re.escape, expected.split(ELAPSED)))
    return isinstance(actual, str) and re.fullmatch(pattern, actual) is not None


def expand_arguments(args):
    expanded = []
    for arg in args:
        repeat = REPEAT.match(arg)
        expanded += [repeat.group(2)] * int(repeat.group(1)) if repeat else [arg]
    return expanded


def expand_lines(text):
    lines = []
    for line in text.splitlines(keepends=True):
        repeat = REPEAT.match(line.rstrip("\n"))
        if repeat:
            template = repeat.group(2) + "\n"
            lines += [template.replace("{i}", str(i)) for i in range(int(repeat.group(1)))]
        else:
            lines.append(line)
    return "".join(lines)


def parse_case(path, ext):
    headers = {}
    sections = {}
    current = None
    with open(path, encoding="utf-8", newline="") as case_file:
        for line in case_file:
            bare = line.rstrip("\n")
            if bare in SECTIONS:
                current = bare
                sections[current] = ""
            elif current is not None:
                sections[current] += line
            elif bare and not bare.startswith("#"):
                key, _, value = bare.partition(":")
                headers[key.strip()] = value.strip()
    args = expand_arguments([arg.replace("{ext}", ext) for arg in shlex.split(headers["args"])])
    text = {section[:-1]: expand_lines(body.replace("{ext}", ext)) for section, body in sections.items()}
    expected = {
        "status": int(headers.get("status", "0")),
        "stdout": text.get("stdout", ""),
        "stderr": text.get("stderr", ""),
        "trace": text.get("trace"),
        "calls": int(headers["calls"]) if "calls" in headers else None,
        "platform": headers.get("platform"),
        "env": dict(item.split("=", 1) for item in shlex.split(headers.get("env", ""))),
    }
    return args, expected


def show_difference(name, expected, actual):
    print(f"--- {name} expected:\n{expected!r}\n--- {name} actual:\n{actual!r}")


def fresh_file_name(workdir, prefix):
    """A name for a file that does not exist yet in workdir; relative, so the
    same name works for Linux and Windows binaries."""
    handle, path = tempfile.mkstemp(prefix=prefix, suffix=".txt", dir=workdir)
    os.close(handle)
    os.remove(path)
    return os.path.basename(path)


def take_file(workdir, name):
    """The text of workdir/name, which is removed; "" when there is none."""
    path = os.path.join(workdir, name)
    try:
        with open(path, encoding="utf-8", newline="") as written:
            text = written.read()
        os.remove(path)
        return text
    except OSError:
        return ""


def read_calls(text):
    try:
        return int(text.split()[1])
    except (IndexError, ValueError):
        return None


def run_tool(command, options, env, files):
    result = subprocess.run(command, cwd=options.workdir, env=env, capture_output=True,
                            timeout=options.timeout, stdin=subprocess.DEVNULL)
    actual = {
        "status": result.returncode,
        "stdout": result.stdout.decode("utf-8", "replace"),
        "stderr": result.stderr.decode("utf-8", "replace"),
    }
    if "calls" in files:
        actual["calls"] = read_calls(take_file(options.workdir, files["calls"]))
    if "trace" in files:
        actual["trace"] = take_file(options.workdir, files["trace"])
    return actual


def lost_by_wine(actual, expected):
    """True for a run that ended with an unexpected status and printed
    nothing at all: the tool never ends that way (every status but 0 comes
    with a line on standard error), but a Wine process has, rarely (once in
    a fresh prefix, of thousands of runs), so such a run says nothing of
    the tool and is run again."""
    return (actual["status"] != expected["status"] and actual["status"] != 0
            and not actual["stdout"] and not actual["stderr"])


def jobs_unchanged_reason(args, expected):
    """Why --jobs may rightly change this case's output, or None: the model
    method takes another path with workers, a run that fails or stops on a
    budget ends elsewhere, and options about the objective's processes or
    its records are the case's own."""
    if expected["status"] != 0:
        return "the run does not succeed"
    joined = " ".join(args)
    for option in ("model", "--command", "--jobs", "--eval-timeout", "--max-evals", "--max-time", "--target",
                   "--resume", "--history", "--help", "--version", "--list-methods"):
        if option in joined:
            return f"it uses {option}"
    # No number found: with any option, --jobs too, such a run fails with a line saying so.
    if any(f"F(min) = {text}\n" in expected["stdout"] for text in ("nan", "-nan", "inf")):
        return "its result is no number, which fails a run with options"
    return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True, help="the powell binary")
    parser.add_argument("--workdir", required=True, help="folder with the objective libraries")
    parser.add_argument("--ext", required=True, help="library suffix, .so or .dll")
    parser.add_argument("--emulator", default="", help="command that runs the binary, e.g. wine")
    parser.add_argument("--crlf", action="store_true", help="expect CRLF line ends")
    parser.add_argument("--platform", required=True, choices=("posix", "windows"))
    parser.add_argument("--preload", default="", help="library that traces dlopen and dlclose")
    parser.add_argument("--timeout", type=float, default=120.0)
    parser.add_argument("--jobs", type=int, default=0,
                        help="run a successful basic-method case with --jobs N: its transcript must not change")
    parser.add_argument("case")
    options = parser.parse_args()

    args, expected = parse_case(options.case, options.ext)
    if expected["platform"] not in (None, options.platform):
        print(f"runs on {expected['platform']} only")
        return SKIPPED
    if options.jobs:
        reason = jobs_unchanged_reason(args, expected)
        if reason:
            print(f"not a case for --jobs: {reason}")
            return SKIPPED
        # Workers evaluate points ahead, so the calls differ; what the run
        # prints, and how it ends, do not.
        args = ["--jobs", str(options.jobs)] + args
        expected = dict(expected, calls=None, trace=None, stderr=None)
    if options.crlf:
        for stream in ("stdout", "stderr"):
            expected[stream] = expected[stream].replace("\n", "\r\n")

    env = dict(os.environ, **expected["env"])
    files = {}
    if expected["calls"] is not None:
        files["calls"] = env["POWELL_CALLS_FILE"] = fresh_file_name(options.workdir, "calls-")
    if expected["trace"] is not None:
        files["trace"] = env["POWELL_TRACE_FILE"] = fresh_file_name(options.workdir, "trace-")
        if options.preload:
            env["LD_PRELOAD"] = " ".join(filter(None, [os.path.abspath(options.preload), env.get("LD_PRELOAD")]))
            # The tracer comes before the sanitizer runtime in a sanitized build.
            env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"), "verify_asan_link_order=0"]))

    command = shlex.split(options.emulator) + [os.path.abspath(options.tool)] + args
    actual = run_tool(command, options, env, files)
    for _ in range(WINE_RETRIES if "wine" in options.emulator else 0):
        if not lost_by_wine(actual, expected):
            break
        print(f"Wine ended the process with status {actual['status']} and no output; running it again")
        actual = run_tool(command, options, env, files)

    failures = [key for key in ("status", "stdout", "stderr", "calls", "trace")
                if key in actual and expected.get(key, "") is not None and not same_text(expected[key], actual[key])]
    for key in failures:
        show_difference(key, expected[key], actual[key])
    print("command:", shlex.join(command))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
