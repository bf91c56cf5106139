#!/usr/bin/python3
"""Builds the API examples against an install prefix outside CMake, as the
README says: the C one with pkg-config's flags for powell, the C++ one with
C++20 and the static libpowell.a; runs both and checks the worked result.

    check_pkg_config.py --prefix PREFIX --libdir LIBDIR --cc CC --cxx CXX --examples EXAMPLES_API --scratch DIR

Exit status 77 (skipped) when pkg-config is not installed.
"""
import argparse
import os
import shlex
import shutil
import subprocess
import sys

EXPECTED = ["converged", "x = (2.05128, -2.10256), F = -3.10256", "557 evaluations, 557 calls seen"]


def run(command, env=None):
    result = subprocess.run(command, capture_output=True, text=True, env=env, timeout=300)
    if result.returncode != 0:
        sys.exit(f"{shlex.join(command)} failed ({result.returncode}):\n{result.stdout}{result.stderr}")
    return result.stdout


def main():
    parser = argparse.ArgumentParser()
    for name in ("prefix", "libdir", "cc", "cxx", "examples", "scratch"):
        parser.add_argument("--" + name, required=True)
    options = parser.parse_args()
    if shutil.which("pkg-config") is None:
        print("pkg-config is not installed (Debian: pkg-config): skipped")
        return 77
    os.makedirs(options.scratch, exist_ok=True)
    libdir = os.path.join(options.prefix, options.libdir)
    env = dict(os.environ, PKG_CONFIG_PATH=os.path.join(libdir, "pkgconfig"))
    flags = shlex.split(run(["pkg-config", "--cflags", "--libs", "powell"], env))
    if run(["pkg-config", "--variable=libdir", "powell"], env).strip() != libdir:
        sys.exit("powell.pc does not name the prefix's library folder " + libdir)
    c_program = os.path.join(options.scratch, "minimize_c")
    cxx_program = os.path.join(options.scratch, "minimize_lambda")
    run([options.cc, os.path.join(options.examples, "minimize_c.c"), "-o", c_program] + flags, env)
    cflags = shlex.split(run(["pkg-config", "--cflags", "powell"], env))
    run([options.cxx, "-std=c++20", os.path.join(options.examples, "minimize_lambda.cpp"), "-o", cxx_program] +
        cflags + ["-L" + libdir, "-l:libpowell.a"], env)
    # Before C++20 the header says what it needs, not some error about std::span.
    old = subprocess.run([options.cxx, "-std=c++17", "-fsyntax-only", os.path.join(options.examples, "minimize_lambda.cpp")]
                         + cflags, capture_output=True, text=True, env=env, timeout=300)
    if old.returncode == 0 or "needs C++20" not in old.stderr:
        sys.exit(f"minimize_lambda.cpp with -std=c++17: no word that C++20 is needed:\n{old.stderr[:2000]}")
    # A prefix outside the loader's folders: the user names it, as here.
    runtime = dict(os.environ, LD_LIBRARY_PATH=libdir)
    for program in (c_program, cxx_program):
        output = run([program], runtime)
        missing = [line for line in EXPECTED if line not in output]
        if missing:
            sys.exit(f"{program} did not print {missing}:\n{output}")
        print(f"{os.path.basename(program)}:\n{output}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
