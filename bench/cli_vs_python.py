#!/usr/bin/python3
"""tmu-cli check and resave on the generated large project, against the Python
reference measured in the same run.

  bench/cli_vs_python.py [BUILD_DIR]     (default: build)

Reports the best wall time of several runs of each command, their peak resident
memory, the Python times and the ratios.
"""
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def run_cli(cmd):
    """Wall time in ms and peak resident memory in MB of one run."""
    t = time.perf_counter()
    proc = subprocess.Popen(cmd, stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(proc.pid, 0)
    ms = (time.perf_counter() - t) * 1000.0
    if status != 0:
        sys.exit("failed: %s" % " ".join(cmd))
    return ms, usage.ru_maxrss / 1024.0


def best(cmd, runs=7):
    results = [run_cli(cmd) for _ in range(runs)]
    return min(r[0] for r in results), max(r[1] for r in results)


def python_ms(*args):
    out = subprocess.check_output([sys.executable, os.path.join(HERE, "python_reference.py")] + list(args))
    return float(out)


def main(argv):
    build = argv[1] if len(argv) > 1 else "build"
    cli = os.path.join(build, "bin", "tmu-cli")
    with tempfile.TemporaryDirectory() as tmp:
        project = os.path.join(tmp, "large.tmu")
        subprocess.check_call([os.path.join(build, "bin", "generate_project"), project])
        size_mb = os.path.getsize(project) / 1e6
        out = os.path.join(tmp, "out.tmu")
        check_ms, check_mb = best([cli, "check", project])
        resave_ms, resave_mb = best([cli, "resave", project, out])
        py_load = python_ms("load", project)
        py_resave = python_ms("resave", project, os.path.join(tmp, "py.json"))
        print("load average               %.1f %.1f %.1f on %d cores" % (os.getloadavg() + (os.cpu_count(),)))
        print("project                    %.1f MB" % size_mb)
        print("tmu-cli check              %.0f ms, peak RSS %.0f MB" % (check_ms, check_mb))
        print("python load + records      %.0f ms  (%.1fx)" % (py_load, py_load / check_ms))
        print("tmu-cli resave             %.0f ms, peak RSS %.0f MB" % (resave_ms, resave_mb))
        print("python json.load + dump    %.0f ms  (%.1fx)" % (py_resave, py_resave / resave_ms))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
