#!/usr/bin/python3
"""pip install of the Python package from the source tree into a venv,
offline, and a run of it on libpowell as the system's loader finds it (as
after the .deb, or cmake --install and ldconfig) and as POWELL_LIBRARY
names it: the same history as the tool's.

    check_pip_install.py --source SOURCE_DIR --scratch DIR --prefix PREFIX --libdir LIBDIR
        --tool POWELL --quadratic QUADRATIC.so

Exits 77 (skipped) when Debian's python3-venv is not installed.
"""
import argparse
import glob
import os
import shutil
import subprocess
import sys

# Run in the venv: minimise the worked case, write its history, and say
# where powell came from.
RUN = """
import ctypes, sys, powell
library = ctypes.CDLL(sys.argv[1])
library.targetFunction.restype = ctypes.c_double
library.targetFunction.argtypes = [ctypes.POINTER(ctypes.c_double), ctypes.c_int32]
r = powell.minimize(lambda x: library.targetFunction((ctypes.c_double * 2)(*x), 2), [0, 0], method="basic",
                    tolerance=1e-6, max_iterations=100, line_step=0.1, history=sys.argv[2])
print(powell.__file__)
print(r.nfev, r.message)
"""


def fail(message):
    sys.exit("check_pip_install: " + message)


def main():
    parser = argparse.ArgumentParser()
    for name in ("--source", "--scratch", "--prefix", "--libdir", "--tool", "--quadratic"):
        parser.add_argument(name, required=True)
    settings = parser.parse_args()
    shutil.rmtree(settings.scratch, ignore_errors=True)
    os.makedirs(settings.scratch)
    # pip builds in the folder it installs from: a copy of what the package
    # is made of keeps the source tree clean (and says what that is).
    tree = os.path.join(settings.scratch, "tree")
    os.makedirs(os.path.join(tree, "python"))
    for name in ("pyproject.toml", "README.md", "LICENSE"):
        shutil.copy(os.path.join(settings.source, name), tree)
    shutil.copytree(os.path.join(settings.source, "python", "powell"), os.path.join(tree, "python", "powell"),
                    ignore=shutil.ignore_patterns("__pycache__", "_location.py"))
    venv = os.path.join(settings.scratch, "venv")
    # Debian's setuptools and wheel build the package: no index is reached.
    made = subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", venv], capture_output=True,
                          text=True)
    if made.returncode != 0:
        print(made.stderr, "python3-venv is not installed: skipped", sep="\n")
        sys.exit(77)
    python = os.path.join(venv, "bin", "python")
    installed = subprocess.run([python, "-m", "pip", "install", "--no-build-isolation", "--no-index", "--no-deps",
                                tree], capture_output=True, text=True)
    if installed.returncode != 0:
        fail("pip install failed:\n" + installed.stdout + installed.stderr)
    shown = subprocess.run([python, "-m", "pip", "show", "-f", "powell"], capture_output=True, text=True,
                           check=True).stdout
    modules = sorted(os.path.basename(path) for path in glob.glob(os.path.join(tree, "python", "powell", "*.py")))
    listed = sorted(os.path.basename(line.strip()) for line in shown.splitlines()
                    if line.strip().startswith("powell/") and line.strip().endswith(".py"))
    if listed != modules:
        fail(f"the venv holds {listed}, the source {modules}")

    library_dir = os.path.join(settings.prefix, settings.libdir)
    expected = os.path.join(settings.scratch, "tool.csv")
    subprocess.run([settings.tool, "--history", expected, settings.quadratic, "0", "0", "1e-6", "100", "0.1"],
                   check=True, capture_output=True)
    environment = {key: value for key, value in os.environ.items()
                   if key not in ("PYTHONPATH", "POWELL_LIBRARY", "LD_LIBRARY_PATH")}
    ways = {"found by the loader": {"LD_LIBRARY_PATH": library_dir},
            "named by POWELL_LIBRARY": {"POWELL_LIBRARY": os.path.join(library_dir, "libpowell.so.1")}}
    for number, (way, extra) in enumerate(ways.items()):
        # A file of its own each time: a second run adds its rows to a history that exists.
        history = os.path.join(settings.scratch, f"python-{number}.csv")
        ran = subprocess.run([python, "-c", RUN, settings.quadratic, history], capture_output=True, text=True,
                             env=dict(environment, **extra), cwd=settings.scratch)
        if ran.returncode != 0:
            fail(f"libpowell {way}: the run failed:\n{ran.stderr}")
        where, outcome = ran.stdout.splitlines()
        if not os.path.realpath(where).startswith(os.path.realpath(venv)):
            fail(f"libpowell {way}: imported {where}, not the venv's package")
        if outcome != "557 converged":
            fail(f"libpowell {way}: {outcome}")
        with open(history, "rb") as ours, open(expected, "rb") as theirs:
            if ours.read() != theirs.read():
                fail(f"libpowell {way}: the history differs from the tool's")
        print(f"libpowell {way}: {outcome}, the tool's history")
    print("pip install into a venv: the package and its run work")


if __name__ == "__main__":
    main()
