#!/usr/bin/env bash
# Drives the bash completion as bash would and checks what it offers.
#   completion_test.sh COMPLETION_SCRIPT POWELL_DIR OBJECTIVE_DIR
set -uo pipefail
source "$1"
export PATH="$(cd "$2" && pwd):$PATH"
cd "$3" || exit 1
compopt() { :; }  # only meaningful inside a real completion

failures=0
# complete WORDS... : COMPREPLY for the last word
offers() {
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _powell
  [ ${#COMPREPLY[@]} -eq 0 ] && return
  printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' '
}
expect() {
  local expected="$1"; shift
  local actual
  actual="$(offers "$@")"
  if [ "$actual" != "$expected" ]; then
    echo "FAIL: powell ${*:2}: expected [$expected], got [$actual]"
    failures=$((failures + 1))
  fi
}

expect "--max-evals --max-time --method " powell --m
expect "basic " powell --method b
expect "basic model " powell --method ""
expect "" powell --max-evals ""
expect "quadratic.so " powell --json quadratic
expect "" powell quadratic.so 0 --
expect "" powell -- quadratic.so -
expect "--json " powell --method model --js
# bash splits --name=value into three words.
expect "basic model " powell --method =
expect "model " powell --method = m
expect "quadratic.so " powell --lower = 0,0 --upper = 1,1 quadratic
expect "quadratic.so " powell --lower 0,0 --method = model quadratic
expect "" powell --lower = ""
expect "" powell --lower = 0,0 quadratic.so 1
expect "quadratic.so " powell --resume run.csv quadratic
expect "--resume " powell --res
expect "--jobs " powell --jo
expect "" powell --jobs 4 --eval-timeout ""
expect "quadratic.so " powell --jobs = 4 quadratic
# --command replaces LIB: the start point follows it.
expect "" powell --command ./sim quadratic
expect "" powell --command = ./sim --jobs 2 quadratic
# A --list-methods whose lines go on after the name, with a tab and what the
# method is for: the names alone are offered.
powell() { printf 'basic\tthe default, kept for compatibility\nmodel\tfar fewer evaluations: for an expensive objective\n'; }
expect "basic model " powell --method ""
expect "model " powell --method = m
unset -f powell
[ "$failures" -eq 0 ] && echo "completion: all cases pass"
exit "$failures"
