#!/usr/bin/python3
"""One version everywhere: the project's (CMakeLists.txt's project()), the
wheel's (pyproject.toml), the Python package's powell.__version__ and the
newest entry of the Debian changelog, whose upstream part is the version.

    check_versions.py SOURCE_DIR
"""
import ast
import os
import re
import sys


def read(source, path):
    with open(os.path.join(source, path), encoding="utf-8") as stream:
        return stream.read()


def one(pattern, text, what):
    found = re.search(pattern, text, re.MULTILINE)
    if found is None:
        sys.exit(f"check_versions: no version found in {what}")
    return found.group(1)


def package_version(source):
    """powell.__version__, read from the source without importing the
    package (which loads libpowell)."""
    tree = ast.parse(read(source, "python/powell/__init__.py"))
    for node in tree.body:
        if isinstance(node, ast.Assign) and any(getattr(t, "id", None) == "__version__" for t in node.targets):
            return ast.literal_eval(node.value)
    sys.exit("check_versions: python/powell/__init__.py has no __version__")


def main():
    source = sys.argv[1]
    versions = {
        "CMakeLists.txt": one(r"^project\(powell VERSION ([0-9.]+)\b", read(source, "CMakeLists.txt"),
                              "CMakeLists.txt's project()"),
        "pyproject.toml": one(r'^version = "([^"]+)"', read(source, "pyproject.toml"), "pyproject.toml"),
        "powell.__version__": package_version(source),
        "packaging/changelog": one(r"\Apowell \(([^)-]+)-[^)]*\)", read(source, "packaging/changelog"),
                                   "the changelog's newest entry"),
    }
    if len(set(versions.values())) != 1:
        sys.exit("check_versions: the versions differ: " + ", ".join(f"{k} {v}" for k, v in versions.items()))
    print("check_versions: " + next(iter(versions.values())) + " everywhere")


if __name__ == "__main__":
    main()
