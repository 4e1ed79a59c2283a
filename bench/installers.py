"""The ways of installing a release that the bench compares, on the same targets:

A: the engine, through install_bench (or the window, through gui_responsiveness_bench);
B: the plain pipeline a careful user would script with curl, md5sum, unzip and cp;
peers a user could pick instead: the same script with wget, and python_installer.py
(Python's standard library alone).
"""

import os
import shlex
import shutil
import signal
import subprocess
import sys
import time
from dataclasses import dataclass, field

from loopback_server import BenchError
from phases import engine_phases, stamp_phases
from tree_check import take_snapshot

BENCH_DIR = os.path.dirname(os.path.abspath(__file__))
# The one list of proxy variables, shared with the tests.
with open(os.path.join(BENCH_DIR, "..", "tests", "fixtures", "proxy_variables.txt"),
          encoding="ascii") as names:
    PROXY_VARIABLES = frozenset(names.read().split())
PYTHON_INSTALLER = os.path.join(BENCH_DIR, "python_installer.py")
# How each pipeline fetches a file into tmp/$1 from the URL $2.
FETCH = {
    "curl": 'fetch() { curl -sS --fail --cacert "$ca" -o "tmp/$1" "$2"; }',
    "wget": 'fetch() { wget -q --ca-certificate="$ca" -O "tmp/$1" "$2"; }',
}


@dataclass
class Target:
    """The working directory of an installation and the Veltra directory inside it."""
    work: str

    @property
    def veltra_dir(self):
        return os.path.join(self.work, "tools", "Veltra")

    @property
    def board_dir(self):
        return os.path.join(self.work, "tools", "on_board")

    def renew(self):
        """Every installation starts from the same state: no ./tmp, no on_board, a Veltra
        directory with old deploy code in it. Written back to disk before the clock starts."""
        for stale in ("tmp", "tools"):
            shutil.rmtree(os.path.join(self.work, stale), ignore_errors=True)
        for old in ("deploy/ts_source/old.ts", "deploy/source_template/old.ts"):
            os.makedirs(os.path.dirname(os.path.join(self.veltra_dir, old)), exist_ok=True)
            with open(os.path.join(self.veltra_dir, old), "w") as stale_file:
                stale_file.write("old\n")
        with open(os.path.join(self.veltra_dir, "Run.bin"), "wb") as marker:
            marker.write(b"\x7fELF")
        os.sync()

    def snapshot(self):
        """Everything an installation leaves in the target (tree_check.TreeSnapshot)."""
        return take_snapshot(self.work, ("tmp", "tools"))


@dataclass
class RunResult:
    seconds: float
    figures: dict = field(default_factory=dict)
    phases: dict = field(default_factory=dict)


def child_environment(extra=None):
    # Loopback traffic must not be sent to a proxy the machine may have set.
    environment = {key: value for key, value in os.environ.items()
                   if key not in PROXY_VARIABLES}
    environment.update(extra or {})
    return environment


def kill_group(process):
    os.killpg(process.pid, signal.SIGKILL)
    process.communicate()


def run_bounded(command, cwd, timeout, environment=None):
    """Runs `command` in a process group of its own, killed whole when `timeout` passes.
    Returns the wall time, standard output and standard error; raises BenchError when it
    fails."""
    started = time.perf_counter()
    process = subprocess.Popen(command, cwd=cwd, env=environment or child_environment(),
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               start_new_session=True)
    try:
        output, errors = process.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        kill_group(process)
        raise BenchError("%s did not finish within %d s" % (os.path.basename(command[0]),
                                                            timeout))
    except BaseException:
        kill_group(process)
        raise
    seconds = time.perf_counter() - started
    if process.returncode != 0:
        raise BenchError("%s failed (%d): %s" % (os.path.basename(command[0]), process.returncode,
                                                 errors.decode(errors="replace")[-2000:]))
    return seconds, output.decode(errors="replace"), errors.decode(errors="replace")


def bench_figures(output):
    """The "bench <name> <value>" lines of a bench program."""
    figures = {}
    for line in output.splitlines():
        parts = line.split()
        if len(parts) == 3 and parts[0] == "bench":
            figures[parts[1]] = float(parts[2])
    return figures


def bench_arguments(release, server, target, timeout):
    arguments = ["--veltra-dir", target.veltra_dir, "--ca-file", server.ca_file,
                 "--release", release.name, "--timeout", str(timeout)]
    for step in release.steps:
        arguments += [step.op, step.md5, server.url(step.path)]
    return arguments


def run_engine(program, release, server, target, timeout, environment=None):
    target.renew()
    command = [program] + bench_arguments(release, server, target, timeout)
    seconds, output, log = run_bounded(command, target.work, timeout + 10, environment)
    return RunResult(seconds, bench_figures(output), engine_phases(log, release.steps))


def pipeline_script(release, server, target, fetcher="curl"):
    """The shell script of pipeline B for `release` (or its wget twin). Between its commands
    it notes "<phase> <time>" stamps in a variable and prints them at the end, so the stamps
    cost no file writes while it runs."""
    quote = shlex.quote
    sdk_version, kordex_version = release.versions()
    lines = [
        "set -euo pipefail",
        "ca=%s" % quote(server.ca_file),
        "veltra=%s" % quote(target.veltra_dir),
        "board=%s" % quote(target.board_dir),
        FETCH[fetcher],
        "stamps=''",
        'stamp() { stamps+="$1 $EPOCHREALTIME"$\'\\n\'; }',
        'check() { local line; line=$(md5sum "tmp/$1"); '
        '[ "${line%% *}" = "$2" ] || { echo "MD5 mismatch for $1" >&2; exit 1; }; }',
        "rm -rf tmp && mkdir -p tmp",
    ]
    copies = 0
    for step in release.steps:
        name = quote(step.name)
        lines += ["stamp download", "fetch %s %s" % (name, quote(server.url(step.path))),
                  "stamp md5", "check %s %s" % (name, step.md5)]
        lines.append("stamp copy" if step.op == "copy" else "stamp unpack")
        if step.op == "unzip_kx":
            lines.append('unzip -oq tmp/%s -d "$veltra"' % name)
        elif step.op == "unzip_code":
            lines += ['rm -rf "$veltra/deploy/ts_source" "$veltra/deploy/source_template"',
                      'unzip -oq tmp/%s -d "$veltra/deploy"' % name]
        elif step.op == "copy":
            if copies == 0:
                lines.append('rm -rf "$board" && mkdir -p "$board"')
            lines.append('cp tmp/%s "$board/"' % name)
            copies += 1
    lines.append("stamp other")
    record = '{\\n    "sdk_version": "%s",\\n    "kordex_version": "%s"\\n}'
    lines.append("printf %s %s %s > \"$veltra/version.json\"" % (
        quote(record), quote(sdk_version), quote(kordex_version)))
    lines += ["stamp end", 'printf %s "$stamps"']
    return "\n".join(lines) + "\n"


def run_pipeline(script_path, target, timeout):
    target.renew()
    seconds, output, _ = run_bounded(["bash", script_path], target.work, timeout)
    return RunResult(seconds, phases=stamp_phases(output))


def python_installer_command(release, server, target):
    sdk_version, kordex_version = release.versions()
    command = [sys.executable, "-B", PYTHON_INSTALLER, "--ca-file", server.ca_file,
               "--veltra-dir", target.veltra_dir, "--board-dir", target.board_dir,
               "--sdk-version", sdk_version, "--kordex-version", kordex_version]
    for step in release.steps:
        command += [step.op, step.md5, server.url(step.path)]
    return command


def run_command(command, target, timeout):
    target.renew()
    seconds, _, _ = run_bounded(command, target.work, timeout)
    return RunResult(seconds)
