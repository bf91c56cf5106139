#!/bin/sh
# The worked-case quadratic as an objective program for --command (POSIX
# sh and awk, so that a call costs milliseconds), with the faults a user's
# program has, chosen by the environment:
#   POWELL_FAIL_AT=k     the k-th call to start fails (calls are counted in
#                        POWELL_CALLS_LOG, one line each, also when they run
#                        at once; without it every call is call 0) ...
#   POWELL_FAIL_HOW=...  ... by "exit" (two lines on stderr, then status 3),
#                        "junk" (words where the number belongs), "empty"
#                        (prints nothing), "signal" (killed by SIGSEGV) or
#                        "hang" (waits for a child that sleeps for good),
#                        or "leave": not a failure, the call answers as
#                        usual but leaves a child behind that sleeps for
#                        good and holds its standard output open
#   POWELL_CALL_SECONDS=s  every call first sleeps s seconds, in a child
#   POWELL_PIDS=FILE     every call appends its process id, and its child's
#                        when it has one, so that a test can look for orphans
#   POWELL_POINTS_LOG=FILE  every call that returns a value appends its
#                        point, "x0,x1" as it was given, just before
log=${POWELL_CALLS_LOG:-}
call=0
if [ -n "$log" ]; then
  # The line of this process's id: an appended line is written whole, so
  # calls running at once each get a number of their own.
  echo "$$" >> "$log"
  call=$(awk -v id="$$" '$0 == id { line = NR } END { print line }' "$log")
fi
[ -n "${POWELL_PIDS:-}" ] && echo "$$" >> "$POWELL_PIDS"
pause() {
  sleep "$1" &
  [ -n "${POWELL_PIDS:-}" ] && echo "$!" >> "$POWELL_PIDS"
  wait
}
[ -n "${POWELL_CALL_SECONDS:-}" ] && pause "$POWELL_CALL_SECONDS"
if [ "$call" = "${POWELL_FAIL_AT:-}" ]; then
  case "${POWELL_FAIL_HOW:-exit}" in
    exit) echo "diverged at call $call" >&2; echo "giving up" >&2; exit 3 ;;
    junk) echo "value: unknown"; exit 0 ;;
    empty) exit 0 ;;
    signal) kill -SEGV "$$" ;;
    hang) pause 1000 ;;
    leave)
      sleep 1000 &
      [ -n "${POWELL_PIDS:-}" ] && echo "$!" >> "$POWELL_PIDS" ;;
  esac
fi
[ -n "${POWELL_POINTS_LOG:-}" ] && echo "$1,$2" >> "$POWELL_POINTS_LOG"
awk -v a="$1" -v b="$2" 'BEGIN { u = a - 1.0; v = b + 2.0; printf "%.17g\n", u * u + 10.0 * (v * v) + a * b }'
