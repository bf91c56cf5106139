#!/usr/bin/env python3
"""Checks a built package: its file list, and that the tool it installs runs.

    check_package.py deb --objectives DIR --folder PACKAGE_DIR --version VERSION
    check_package.py zip [--emulator CMD] --folder PACKAGE_DIR --version VERSION

deb: lists the .deb with dpkg-deb -c, unpacks it with dpkg -x into a scratch
root and runs the unpacked tool on the bundled quadratic of this build. zip: lists the Windows zip with unzip -l,
unpacks it and runs the unpacked powell.exe (through the emulator, e.g. wine)
on the unpacked example DLL.
"""

import argparse
import glob
import os
import shlex
import subprocess
import sys
import tempfile

DEB_FILES = [
    "./usr/bin/powell",
    "./usr/include/powell/objective.h",
    "./usr/share/man/man1/powell.1.gz",
    "./usr/share/powell/cmake/powellConfig.cmake",
    "./usr/share/powell/cmake/PowellObjective.cmake",
]
ZIP_FILES = [
    "bin/powell.exe",
    "include/powell/objective.h",
    "examples/quadratic.dll",
    "examples/quadratic.c",
]
EXPECTED_RESULT = "RESULT: CONVERGED\nx[0] = 2.05128\nx[1] = -2.10256\nF(min) = -3.10256\nIterations: 3\n"


def only_package(folder, pattern):
    found = glob.glob(os.path.join(folder, pattern))
    if len(found) != 1:
        sys.exit(f"expected one {pattern} in {folder}, found {found}")
    return found[0]


def require(listing, names, package):
    missing = [name for name in names if name not in listing]
    if missing:
        sys.exit(f"{package} lacks {missing}; it holds:\n" + "\n".join(sorted(listing)))


def run_example(command, cwd):
    result = subprocess.run(command, cwd=cwd, capture_output=True, timeout=120, stdin=subprocess.DEVNULL)
    stdout = result.stdout.decode().replace("\r\n", "\n")
    if result.returncode != 0 or EXPECTED_RESULT not in stdout:
        sys.exit(f"{shlex.join(command)} gave status {result.returncode}:\n{stdout}{result.stderr.decode()}")
    print(stdout)


def check_deb(folder, version, objectives):
    package = only_package(folder, f"powell_{version}_*.deb")
    listing = subprocess.run(["dpkg-deb", "-c", package], check=True, capture_output=True, text=True).stdout
    require({line.split()[-1] for line in listing.splitlines()}, DEB_FILES, package)
    with tempfile.TemporaryDirectory() as root:
        subprocess.run(["dpkg", "-x", package, root], check=True)
        manual = subprocess.run(["gzip", "-dc", os.path.join(root, "usr/share/man/man1/powell.1.gz")],
                                check=True, capture_output=True, text=True).stdout
        if f'"powell {version}"' not in manual:
            sys.exit("the manual page does not carry the version " + version)
        run_example([os.path.join(root, "usr/bin/powell"), "quadratic.so", "0", "0", "0.000001", "100", "0.1"],
                    objectives)


def check_zip(folder, version, emulator):
    package = only_package(folder, f"powell-{version}-win64.zip")
    listing = subprocess.run(["unzip", "-l", package], check=True, capture_output=True, text=True).stdout
    top = f"powell-{version}-win64/"
    names = {line.split()[-1].removeprefix(top) for line in listing.splitlines() if top in line}
    require(names, ZIP_FILES, package)
    with tempfile.TemporaryDirectory() as scratch:
        subprocess.run(["unzip", "-q", package, "-d", scratch], check=True)
        unpacked = os.path.join(scratch, top)
        run_example(shlex.split(emulator) + [os.path.join(unpacked, "bin/powell.exe"), "quadratic.dll", "0", "0",
                                             "0.000001", "100", "0.1"], os.path.join(unpacked, "examples"))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("kind", choices=("deb", "zip"))
    parser.add_argument("--folder", required=True, help="where cpack put the package")
    parser.add_argument("--version", required=True)
    parser.add_argument("--objectives", help="folder of the built example objectives (deb)")
    parser.add_argument("--emulator", default="", help="runs the Windows tool (zip)")
    options = parser.parse_args()
    if options.kind == "deb":
        check_deb(options.folder, options.version, options.objectives)
    else:
        check_zip(options.folder, options.version, options.emulator)
    print(f"{options.kind} package OK")


if __name__ == "__main__":
    main()
