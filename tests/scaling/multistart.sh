#!/usr/bin/env bash
# Runs the multi-start recipes of docs/scaling.md on this machine, with the
# model method as they are written: 8 starts of the Rosenbrock example under
# GNU parallel, one --json result per run, then
# picks the best with the document's jq line and Python one-liner, and checks
# that it is the known minimum F = 0 at (1, 1); then the file of starts at
# n = 4, each result traced back to its line.
#
#     multistart.sh POWELL ROSENBROCK_LIBRARY SCRATCH_DIR SCALING_MD
#
# Exits 77 (skipped) when GNU parallel is missing or the tool has no --json.
set -euo pipefail
# Absolute paths: the runs happen inside the scratch folder.
powell=$(readlink -f "$1") library=$(readlink -f "$2") scratch=$3 document=$(readlink -f "$4")
skip() { echo "skipped: $*"; exit 77; }

# The command lines run here are the document's, word for word, with
# "$powell" and "$library" for its powell and "$LIB": an edit of either shows.
for recipe in 'powell --json --method model "$LIB" {1} {2} 0.000001 10000 0.1 \' \
              'powell --json --method model --start={} "$LIB" 0.000001 10000 0.1 :::: starts.txt'; do
  grep -qF -- "$recipe" "$document" || { echo "docs/scaling.md no longer holds the recipe run here: $recipe"; exit 1; }
done

command -v parallel >/dev/null || skip "GNU parallel is not installed (Debian: parallel)"
# GNU parallel, not moreutils' parallel of the same name.
parallel --version 2>/dev/null | grep -q "GNU parallel" || skip "parallel here is not GNU parallel"

# A tool without --json refuses the option, or reads it as LIB and then
# fails to convert the library's name as a number.
probe_status=0
probe=$("$powell" --json "$library" 0 0 0.000001 0 0.1 2>&1) || probe_status=$?
if [ "$probe_status" -ne 0 ] && grep -Eq "[Uu]nknown option|[Uu]nrecognized option|Not enough arguments|invalid stod argument" <<<"$probe"; then
  skip "this powell has no --json option ($probe)"
fi

rm -rf "$scratch"
mkdir -p "$scratch"
cd "$scratch"

# The recipe: every start of the grid x0 x {-1.2, 0, 1.5, 3}, x1 x {-1, 2} on
# all cores, the standard output of run number k in runs/k/stdout. -q passes
# each word as it is, so a build folder with spaces in its name does no harm.
parallel --jobs 100% -q --results runs/{#}/ \
  "$powell" --json --method model "$library" {1} {2} 0.000001 10000 0.1 \
  ::: -1.2 0 1.5 3 ::: -1 2 >/dev/null

runs=(runs/*/stdout)
[ ${#runs[@]} -eq 8 ] || { echo "expected 8 results, found ${#runs[@]}"; exit 1; }

# A run that failed leaves an error object without f; picking must skip it.
mkdir -p runs/failed
"$powell" --json "$scratch/missing.so" 0 0 0.000001 10 0.1 >runs/failed/stdout 2>/dev/null || true

# The Python one-liner of docs/scaling.md.
best=$(python3 -c 'import json,sys; rs=[r for r in map(json.load, map(open, sys.argv[1:])) if r.get("f") is not None]; r=min(rs, key=lambda r: r["f"]); print(r["f"], *r["x"])' runs/*/stdout)
echo "best of 8 (Python): $best"
read -r f x0 x1 <<<"$best"
python3 - "$f" "$x0" "$x1" <<'PY'
import sys
f, x0, x1 = map(float, sys.argv[1:])
if not (abs(f) < 1e-8 and abs(x0 - 1) < 1e-3 and abs(x1 - 1) < 1e-3):
    sys.exit(f"the best run stopped at F = {f} at ({x0}, {x1}), not the minimum F = 0 at (1, 1)")
PY

# The jq line of docs/scaling.md must pick the same run.
if command -v jq >/dev/null; then
  jq_best=$(jq -s 'map(select(.f != null)) | min_by(.f) | .f' runs/*/stdout)
  echo "best of 8 (jq): $jq_best"
  python3 -c 'import sys; sys.exit(float(sys.argv[1]) != float(sys.argv[2]))' "$jq_best" "$f" \
    || { echo "jq picked F = $jq_best, Python F = $f"; exit 1; }
fi
echo "multi-start found the minimum"

# The file recipe at n = 4: one start per line, spaces or commas between,
# each handed to --start whole. Every result must name the start of its own
# line as x0, whichever run finished first, and the best must be the minimum.
printf '%s\n' "-1.2 1 -1.2 1" "0,0,0,0" "1.5 -0.5 2 0.25" > starts.txt
parallel --jobs 100% -q --results file-runs/{#}/ \
  "$powell" --json --method model --start={} "$library" 0.000001 10000 0.1 :::: starts.txt >/dev/null
python3 - file-runs starts.txt <<'PY'
import json, pathlib, sys
runs, starts = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2]).read_text().splitlines()
results = {int(folder.name): json.loads((folder / "stdout").read_text()) for folder in runs.iterdir()}
if sorted(results) != list(range(1, len(starts) + 1)):
    sys.exit(f"expected results 1 to {len(starts)}, found {sorted(results)}")
for k, result in results.items():
    start = [float(word) for word in starts[k - 1].replace(",", " ").split()]
    if result["x0"] != start or result["n"] != 4:
        sys.exit(f"run {k} began at {result['x0']} (n = {result['n']}), its line says {start}")
best = min(results.values(), key=lambda result: result["f"])
if not (best["f"] < 1e-8 and all(abs(x - 1) < 1e-3 for x in best["x"])):
    sys.exit(f"the best run of the file recipe stopped at F = {best['f']} at {best['x']}")
print(f"file recipe: 3 runs of n = 4, each traced to its line; best F = {best['f']}")
PY
