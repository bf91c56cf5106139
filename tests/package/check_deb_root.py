#!/usr/bin/env python3
"""Installs the .deb into an empty root with the README's dpkg command, as written.

    check_deb_root.py --readme README.md --folder PACKAGE_DIR --version VERSION --scratch DIR

The command is the README's `dpkg --root DIR ... -i powell_VERSION-1_amd64.deb`,
DIR and the package's name replaced by the scratch root and the built
package (with --force-not-root added when not run as root, as the README
says). It must exit 0, leave the package "install ok installed" in the
root's database, and the tool installed there must run the worked case on
the example objective installed beside it. Exits 77 (skipped) without dpkg.
"""

import argparse
import glob
import os
import re
import shlex
import shutil
import subprocess
import sys

EXPECTED_RESULT = "F(min) = -3.10256"


def readme_command(readme):
    """The words of the one `dpkg --root ...` command in the README."""
    with open(readme, encoding="utf-8") as stream:
        text = " ".join(stream.read().split())  # a command wrapped over lines is one
    commands = re.findall(r"`(dpkg --root [^`]*)`", text)
    if len(commands) != 1:
        sys.exit(f"expected one `dpkg --root ...` command in {readme}, found {commands}")
    return shlex.split(commands[0])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--readme", required=True)
    parser.add_argument("--folder", required=True, help="where CPack wrote the .deb")
    parser.add_argument("--version", required=True)
    parser.add_argument("--scratch", required=True, help="a folder to hold the empty root (emptied first)")
    options = parser.parse_args()
    if shutil.which("dpkg") is None:
        print("skipped: dpkg is not installed")
        return 77
    packages = glob.glob(os.path.join(options.folder, f"powell_{options.version}-*_*.deb"))
    if len(packages) != 1:
        sys.exit(f"expected one powell_{options.version} .deb in {options.folder}, found {packages}")
    root = os.path.join(options.scratch, "root")
    shutil.rmtree(options.scratch, ignore_errors=True)
    os.makedirs(root)

    command = readme_command(options.readme)
    replaced = {"DIR": root, "powell_VERSION-1_amd64.deb": packages[0]}
    command = [replaced.get(word, word) for word in command]
    if root not in command or packages[0] not in command:
        sys.exit(f"the README's command {shlex.join(command)} names no DIR or no powell_VERSION-1_amd64.deb")
    if os.geteuid() != 0:
        command.insert(1, "--force-not-root")
    result = subprocess.run(command, capture_output=True, text=True, stdin=subprocess.DEVNULL, timeout=300)
    if result.returncode != 0:
        sys.exit(f"{shlex.join(command)} gave status {result.returncode}:\n{result.stdout}{result.stderr}")
    status = subprocess.run(["dpkg", "--root", root, "-s", "powell"], capture_output=True, text=True).stdout
    if "Status: install ok installed" not in status.splitlines():
        sys.exit(f"after {shlex.join(command)}, dpkg -s powell in the root says:\n{status}")

    example = os.path.join(root, "usr/share/powell/examples/quadratic.so")
    run = [os.path.join(root, "usr/bin/powell"), example, "0", "0", "0.000001", "100", "0.1"]
    result = subprocess.run(run, capture_output=True, text=True, stdin=subprocess.DEVNULL, timeout=120)
    if result.returncode != 0 or EXPECTED_RESULT not in result.stdout:
        sys.exit(f"{shlex.join(run)} gave status {result.returncode}:\n{result.stdout}{result.stderr}")
    print(f"{shlex.join(command)}: installed, and the worked case runs from the root")
    return 0


if __name__ == "__main__":
    sys.exit(main())
