#!/usr/bin/env bash
# An install prefix used through the one line the README gives,
# ". PREFIX/share/powell/env.sh", in a shell whose environment holds nothing
# of it: the tool and powell-plot on PATH, import powell, pkg-config's
# powell.pc, man powell, libpowell.so.1 for the loader and find_package(powell)
# must then all come from the prefix. Read with set -u, in sh and bash, twice
# (nothing is added the second time).
#
#     check_prefix_env.sh PREFIX SCRATCH
set -euo pipefail
prefix=$(cd "$1" && pwd -P) scratch=$2
rm -rf "$scratch"
mkdir -p "$scratch"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# In a clean environment: the system's own folders only.
clean() { env -i HOME="$scratch" PATH=/usr/bin:/bin LANG=C.UTF-8 "$@"; }

# Each check prints one line; the shell reads env.sh first.
checks='
set -u
. "$1/share/powell/env.sh"
. "$1/share/powell/env.sh"
echo "tool $(command -v powell)"
echo "plot $(command -v powell-plot)"
echo "run $(powell "$1/share/powell/examples/quadratic.so" 0 0 0.000001 100 0.1 | grep "F(min)")"
echo "python $(python3 -c "import powell; print(powell.__file__)")"
echo "loader $(python3 -c "
import ctypes
ctypes.CDLL(\"libpowell.so.1\")
print(next(line.split()[-1] for line in open(\"/proc/self/maps\") if \"libpowell.so\" in line))")"
echo "pkg-config $(pkg-config --variable=prefix powell 2>&1)"
echo "man $(man -w powell 2>&1)"
echo "MANPATH $MANPATH"
echo "PATH $PATH"
'
cat >"$scratch/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.25)
project(find_powell C)
find_package(powell REQUIRED)
message(STATUS "powell_DIR ${powell_DIR}")
EOF

for shell in sh bash; do
  output=$(clean "$shell" -c "$checks" "$shell" "$prefix" 2>&1) || fail "$shell: reading env.sh failed: $output"
  field() { sed -n "s/^$1 //p" <<<"$output"; }
  case "$(field tool)" in "$prefix/bin/powell") ;; *) fail "$shell: powell is $(field tool)" ;; esac
  case "$(field plot)" in "$prefix/bin/powell-plot") ;; *) fail "$shell: powell-plot is $(field plot)" ;; esac
  case "$(field run)" in "F(min) = -3.10256") ;; *) fail "$shell: the worked case gave '$(field run)'" ;; esac
  case "$(field python)" in "$prefix"/*) ;; *) fail "$shell: import powell came from $(field python)" ;; esac
  case "$(field loader)" in "$prefix"/*) ;; *) fail "$shell: the loader found $(field loader)" ;; esac
  if command -v pkg-config >/dev/null; then
    [ "$(field pkg-config)" = "$prefix" ] || fail "$shell: pkg-config says the prefix is $(field pkg-config)"
  fi
  if command -v man >/dev/null; then
    case "$(field man)" in "$prefix"/*) ;; *) fail "$shell: man -w powell gave $(field man)" ;; esac
  fi
  # man's own folders stay: an empty field in MANPATH.
  [ "$(field MANPATH)" = "$prefix/share/man:" ] || fail "$shell: MANPATH is $(field MANPATH)"
  [ "$(field PATH)" = "$prefix/bin:/usr/bin:/bin" ] || fail "$shell: PATH read twice is $(field PATH)"
  # CMake looks beside the folders of PATH too: without them, CMAKE_PREFIX_PATH alone.
  configured=$(clean "$shell" -c '. "$1/share/powell/env.sh" && PATH=/usr/bin:/bin cmake -S "$2" -B "$2/build" 2>&1' \
    "$shell" "$prefix" "$scratch") || true
  found=$(sed -n 's/^-- powell_DIR //p' <<<"$configured")
  case "$found" in "$prefix"/*) ;; *) fail "$shell: find_package(powell) found '$found'" ;; esac
  rm -rf "$scratch/build"
done

# A MANPATH of the user's own is kept behind the prefix's folder.
kept=$(clean sh -c 'MANPATH=/opt/man; . "$1/share/powell/env.sh"; echo "$MANPATH"' sh "$prefix")
[ "$kept" = "$prefix/share/man:/opt/man" ] || fail "a MANPATH of /opt/man became $kept"

[ "$failures" -eq 0 ] && echo "env.sh: the prefix serves the tool, Python, pkg-config, man, the loader and CMake"
exit "$failures"
