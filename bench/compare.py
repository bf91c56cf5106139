#!/usr/bin/python3
"""Measures powell and compares it with SciPy's Powell method and NLopt's PRAXIS.

    bench/compare.py [--quick] [--update-docs]

Installs the Debian packages it needs when they are missing, builds the dev
preset, and then measures:

  * the tool's cost per objective evaluation against the floor loop
    (Google Benchmark, medians of repetitions) and in instructions (callgrind);
  * start-up of powell on the worked case (hyperfine) and peak memory at
    n = 1000 (/usr/bin/time);
  * powell, SciPy and PRAXIS on the same objective libraries and starts.

Prints the tables as Markdown, writes them to build/dev/bench/results.md and
draws build/dev/bench/performance.png; --update-docs draws docs/performance.png
instead. --quick runs fewer repetitions, for trying the script out. It runs under Debian's /usr/bin/python3, for which the
python3-scipy and python3-matplotlib packages are installed.
"""
import argparse
import json
import os
import platform
import re
import shlex
import statistics
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
BUILD = ROOT / "build" / "dev"
EXAMPLES = BUILD / "examples"
FORWARDER = BUILD / "tests" / "objectives" / "counting_forwarder.so"
BUILT_PLOT = BUILD / "bench" / "performance.png"
DOCS_PLOT = ROOT / "docs" / "performance.png"
REPORT = BUILD / "bench" / "results.md"

PACKAGES = ["cmake", "make", "g++", "libgtest-dev", "libbenchmark-dev", "libnlopt-dev",
            "python3-scipy", "python3-matplotlib", "hyperfine", "valgrind", "time"]

SIZES = [2, 10, 100, 1000]
EPS, MAX_ITER, STEP = "0.000001", "100000", "0.1"
WORKED_CASE = ["0", "0", EPS, "100", STEP]
ROSENBROCK_START = ["-1.2", "1"]

# The compared cases: objective library and start point.
CASES = [
    ("worked-case quadratic, n = 2, from (0, 0)", "quadratic", ["0", "0"]),
    ("Rosenbrock, n = 2, from (-1.2, 1)", "rosenbrock", ROSENBROCK_START),
    ("Rosenbrock, n = 10, from (-1.2, 1, ..., -1.2, 1)", "rosenbrock", ROSENBROCK_START * 5),
    ("sphere, n = 100, from the origin", "sphere", ["0"] * 100),
]


def run(command, env=None, **kwargs):
    """Runs command, failing loudly, and returns its standard output."""
    done = subprocess.run(command, env=env, check=True, text=True, stdout=subprocess.PIPE, **kwargs)
    return done.stdout


def ensure_packages():
    missing = [p for p in PACKAGES
               if "install ok installed" not in subprocess.run(
                   ["dpkg-query", "-W", "-f=${Status}", p], text=True,
                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout]
    if not missing:
        return
    as_root = [] if os.geteuid() == 0 else ["sudo"]
    print(f"Installing: {' '.join(missing)}", file=sys.stderr)
    subprocess.run(as_root + ["apt-get", "update", "-qq"], check=True)
    subprocess.run(as_root + ["apt-get", "install", "-y", "-qq", "--no-install-recommends"] + missing,
                   check=True, env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"))


def build():
    run(["cmake", "--preset", "dev"], cwd=ROOT, stderr=subprocess.DEVNULL)
    run(["cmake", "--build", "--preset", "dev", "-j2"], cwd=ROOT)
    if not (BUILD / "bench" / "praxis_driver").exists():
        sys.exit("bench/praxis_driver was not built: is libnlopt-dev installed?")


def machine():
    cpu = next((line.split(":", 1)[1].strip() for line in Path("/proc/cpuinfo").read_text().splitlines()
                if line.startswith("model name")), platform.processor())
    cache = (BUILD / "CMakeCache.txt").read_text()
    compiler = re.search(r"^CMAKE_CXX_COMPILER:\w+=(.*)$", cache, re.M).group(1)
    version = run([compiler, "--version"]).splitlines()[0]
    load = os.getloadavg()
    return [f"- CPU: {cpu}, {os.cpu_count()} logical cores (nproc)",
            f"- Compiler: {version}, Release build (-O3), -ffp-contract=off",
            f"- Kernel: {platform.system()} {platform.release()}",
            f"- Load average when the run began: {load[0]:.2f} {load[1]:.2f} {load[2]:.2f}"]


# ---------------------------------------------------------------- per evaluation

def benchmark_medians(repetitions):
    """Median seconds per evaluation of tool and floor at each n, and allocations."""
    out = run([str(BUILD / "bench" / "powell_bench"), "--benchmark_format=json",
               f"--benchmark_repetitions={repetitions}", "--benchmark_report_aggregates_only=true"])
    medians = {}
    for entry in json.loads(out)["benchmarks"]:
        if entry.get("aggregate_name") != "median":
            continue
        kind = entry["run_name"].split("PerEvaluation")[0]
        n = int(entry["run_name"].split("n:")[1])
        medians[(kind, n)] = entry
    return medians


def callgrind_instructions(kind, n):
    """Instructions per evaluation of one probe run, counted by callgrind."""
    function = "powell::bench::minimizeBound*" if kind == "tool" else "powell::bench::floorLoop*"
    with tempfile.TemporaryDirectory() as scratch:
        out_file = Path(scratch) / "callgrind.out"
        # Resolving every symbol at start-up keeps the lazy binding of the first
        # calls out of the count.
        stdout = run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out_file}",
                      f"--toggle-collect={function}", str(BUILD / "bench" / "powell_eval_probe"), kind, str(n)],
                     env=dict(os.environ, LD_BIND_NOW="1"), stderr=subprocess.DEVNULL)
        total = int(re.search(r"^totals: (\d+)", out_file.read_text(), re.M).group(1))
    calls = int(re.search(r"^calls (\d+)", stdout, re.M).group(1))
    if total == 0:
        sys.exit(f"callgrind collected nothing inside {function}: was it inlined?")
    return total / calls, calls


def per_evaluation_table(medians):
    rows = ["| n | evaluations per run | tool ns/eval | floor ns/eval | time ratio | chained floor ns/eval "
            "| tool instr/eval | floor instr/eval | instruction ratio | allocations after setup |",
            "| ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: |"]
    figures = {}
    for n in SIZES:
        tool = medians[("tool", n)]
        tool_ns, floor_ns, chained_ns = (medians[(kind, n)]["per_eval"] * 1e9
                                         for kind in ("tool", "floor", "chainedFloor"))
        tool_ir, calls = callgrind_instructions("tool", n)
        floor_ir, _ = callgrind_instructions("floor", n)
        figures[n] = (tool_ns, floor_ns, chained_ns)
        rows.append(f"| {n} | {calls} | {tool_ns:.1f} | {floor_ns:.1f} | {tool_ns / floor_ns:.2f} | {chained_ns:.1f} "
                    f"| {tool_ir:.1f} | {floor_ir:.1f} | {tool_ir / floor_ir:.3f} | {int(tool['allocs_after_setup'])} |")
    return rows, figures


def plot(figures, path):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    fig, ax = plt.subplots(figsize=(6.4, 4.2), dpi=100)
    ax.loglog(SIZES, [figures[n][0] for n in SIZES], "o-", label="powell (runPowell)")
    ax.loglog(SIZES, [figures[n][1] for n in SIZES], "s--", label="floor: build p + αd, call f")
    ax.loglog(SIZES, [figures[n][2] for n in SIZES], "^:", label="chained floor: each α waits for the last f")
    ax.set_xlabel("n (variables)")
    ax.set_ylabel("time per evaluation (ns)")
    ax.set_title("Cost per evaluation on the sphere, one iteration")
    ax.grid(True, which="both", alpha=0.3)
    ax.legend()
    fig.tight_layout()
    path.parent.mkdir(parents=True, exist_ok=True)
    fig.savefig(path)


# ---------------------------------------------------------------- whole process

def hyperfine_median(command, runs, env=None, warmup=2):
    """Median wall time in seconds of command over runs runs, without a shell."""
    with tempfile.TemporaryDirectory() as scratch:
        export = Path(scratch) / "times.json"
        run(["hyperfine", "-N", "--style", "none", "--warmup", str(warmup), "--runs", str(runs),
             "--export-json", str(export), shlex.join(command)], env=env)
        return json.loads(export.read_text())["results"][0]["median"]


def max_rss_kib(command):
    done = subprocess.run(["/usr/bin/time", "-f", "%M"] + command, text=True,
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, check=True)
    return int(done.stderr.strip().splitlines()[-1])


def whole_process_lines(runs):
    tool = str(BUILD / "powell")
    startup = hyperfine_median([tool, str(EXAMPLES / "quadratic.so")] + WORKED_CASE, runs * 10)
    sphere = str(EXAMPLES / "sphere.so")
    start = {n: ["0"] * n for n in (2, 1000)}
    rss = {label: max_rss_kib([tool, sphere] + start[n] + [EPS, iterations, STEP])
           for label, n, iterations in [("n = 2, to convergence", 2, MAX_ITER),
                                        ("n = 1000, 1 iteration", 1000, "1"),
                                        ("n = 1000, to convergence", 1000, MAX_ITER)]}
    direction_kib = 1000 * 1000 * 8 / 1024
    lines = [f"- Start-up and whole run of the worked case (`powell quadratic.so 0 0 0.000001 100 0.1`, "
             f"hyperfine, median of {runs * 10} runs): {startup * 1e3:.2f} ms",
             "- Peak resident memory (maxRSS, /usr/bin/time) on the sphere:"]
    lines += [f"  - {label}: {kib} KiB" for label, kib in rss.items()]
    lines.append(f"  - the n = 1000 direction set alone is 1000² doubles = {direction_kib:.0f} KiB; "
                 f"n = 1000 less n = 2: {rss['n = 1000, to convergence'] - rss['n = 2, to convergence']} KiB")
    return lines


def startup_lines(runs):
    """The tool with maxIter 0 against the C floor (bench/startup_floor.c), in one hyperfine run."""
    library = str(EXAMPLES / "quadratic.so")
    commands = [[str(BUILD / "bench" / "powell_startup_floor"), library, "0", "0"],
                [str(BUILD / "powell"), library, "0", "0", EPS, "0", STEP]]
    with tempfile.TemporaryDirectory() as scratch:
        table, export = Path(scratch) / "table.md", Path(scratch) / "times.json"
        run(["hyperfine", "-N", "--style", "none", "--warmup", "20", "--runs", str(runs * 20),
             "--export-markdown", str(table), "--export-json", str(export)]
            + [shlex.join(command) for command in commands])
        floor, tool = (result["median"] for result in json.loads(export.read_text())["results"])
        stripped = Path(scratch) / "powell"
        run(["strip", "-o", str(stripped), str(BUILD / "powell")])
        size = stripped.stat().st_size
        # Read while the folder that holds it still exists.
        lines = table.read_text().splitlines()
    return lines + ["", f"Median tool / floor: {tool / floor:.2f}; `powell` stripped: {size:,} bytes."]


# ---------------------------------------------------------------- comparison

def peers(library, start):
    """The three minimisers, each as a command on library from start."""
    arguments = [library] + start + [EPS, MAX_ITER, STEP]
    return {
        "powell": [str(BUILD / "powell")] + arguments,
        "SciPy Powell": [sys.executable, str(ROOT / "bench" / "scipy_powell.py")] + arguments,
        "NLopt PRAXIS": [str(BUILD / "bench" / "praxis_driver")] + arguments,
    }


def start_up_commands():
    """Each minimiser loading the worked-case library and doing (almost) nothing."""
    library = str(EXAMPLES / "quadratic.so")
    commands = peers(library, ["0", "0"])
    commands["powell"] = [str(BUILD / "powell"), library, "0", "0", EPS, "0", STEP]
    return commands


def counted_run(command, library):
    """Runs command on the counting forwarder; returns (calls, final F)."""
    with tempfile.TemporaryDirectory() as scratch:
        calls_file = Path(scratch) / "calls"
        forwarder = str(FORWARDER)
        env = dict(os.environ, POWELL_FORWARD_TO=library, POWELL_CALLS_FILE=str(calls_file))
        stdout = subprocess.run([forwarder if part == library else part for part in command], env=env,
                                text=True, stdout=subprocess.PIPE, check=False).stdout
        counted = dict(line.split() for line in calls_file.read_text().splitlines())
    reported = re.search(r"^F (\S+)", stdout, re.M)
    # powell's transcript rounds F; its last evaluation is at the final point.
    final = float(reported.group(1)) if reported else float(counted["last"])
    return int(counted["calls"]), final


def minimisation_seconds(command, repeats):
    """Median in-process time of the minimisation alone, as the driver reports it."""
    stdout = run(command, env=dict(os.environ, POWELL_BENCH_REPEAT=str(repeats)))
    return float(re.search(r"^seconds (\S+)", stdout, re.M).group(1))


def comparison_tables(runs):
    no_run = dict(os.environ, POWELL_BENCH_NO_RUN="1")
    start_up = {name: hyperfine_median(command, runs, env=no_run)
                for name, command in start_up_commands().items()}
    lines = ["Start-up of each minimiser (loading the worked-case library and stopping; powell with maxIter 0), "
             f"median of {runs} runs: " + ", ".join(f"{name} {seconds * 1e3:.1f} ms"
                                                   for name, seconds in start_up.items()), ""]
    for title, objective, start in CASES:
        library = str(EXAMPLES / f"{objective}.so")
        lines += [f"**{title}**", "",
                  "| minimiser | final F | evaluations | whole process (median) | minimisation alone (median) "
                  "| time per evaluation |",
                  "| --- | ---: | ---: | ---: | ---: | ---: |"]
        for name, command in peers(library, start).items():
            calls, final = counted_run(command, library)
            wall = hyperfine_median(command, runs)
            timed = [str(BUILD / "bench" / "powell_timed")] + command[1:] if name == "powell" else command
            alone = minimisation_seconds(timed, runs)
            lines.append(f"| {name} | {final:.6g} | {calls} | {wall * 1e3:.2f} ms | {alone * 1e3:.3f} ms "
                         f"| {alone / calls * 1e9:,.1f} ns |")
        lines.append("")
    return lines


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--quick", action="store_true", help="fewer repetitions, for trying the script out")
    parser.add_argument("--update-docs", action="store_true",
                        help="draw docs/performance.png rather than build/dev/bench/performance.png")
    args = parser.parse_args()
    plot_path = DOCS_PLOT if args.update_docs else BUILT_PLOT
    runs = 5 if args.quick else 15
    ensure_packages()
    build()
    report = ["### Machine", ""] + machine() + [""]
    rows, figures = per_evaluation_table(benchmark_medians(3 if args.quick else 9))
    plot(figures, plot_path)
    report += ["### Cost per evaluation: tool against floor (sphere, one iteration)", ""] + rows + [""]
    report += ["### Start-up: the tool against a C program that loads the library", ""] + startup_lines(runs) + [""]
    report += ["### Whole process", ""] + whole_process_lines(runs) + [""]
    report += ["### Against SciPy and NLopt", ""] + comparison_tables(runs)
    text = "\n".join(report) + "\n"
    REPORT.write_text(text)
    print(text)
    print(f"(also in {REPORT.relative_to(ROOT)}; plot in {plot_path.relative_to(ROOT)})", file=sys.stderr)


if __name__ == "__main__":
    main()
