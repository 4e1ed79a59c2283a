#!/usr/bin/env python3
"""Install benchmark of Veltra Patch, over loopback HTTPS.

Makes a synthetic release (a kordex zip of a few thousand small files and a few large ones,
a deploy-code zip, a 16 MiB board program and an SD-card image of random bytes), serves it
from a streaming HTTPS server on 127.0.0.1, and installs it

  A: through the engine (build/bench/install_bench): download, digest, unpack, copy, version.json;
  B: with the plain pipeline a careful user would script: curl, md5sum, unzip -oq, cp;
  and, for comparison only, with the peers a user could pick instead: the same script with
  wget, and a script of Python's standard library.

Each kind is installed once untimed to warm up, then in rounds whose order alternates. After
every installation the whole tree it left is compared with B's: paths, types, contents and
empty directories (permission bits are only reported). It prints the median wall times, A / B,
and each phase of A (downloads, MD5 passes, unpacking, copies, from the engine's log) beside
the same phase of B. The same is done for a second shape of the kordex zip, 50,000 small
files, so that the cost of each member is measured. It also prints the peak resident memory
of A for two image sizes, and the longest gap between two 10 ms timer ticks on the GUI thread
while the window installs the release. Scratch data lives in a temporary directory, removed
at the end.

  python3 bench/run_bench.py [--quick] [--build-dir build] [--image-mib 1024] [--runs 5]

Exit status: 0 when every goal is met, 1 when one is missed, 2 when the bench itself failed.
"""

import argparse
import os
import shutil
import signal
import sys
import tempfile
from dataclasses import dataclass, field

# The bench's own modules sit beside it; no __pycache__ is left in the source tree.
sys.dont_write_bytecode = True
from bench_report import report
from installers import (Target, child_environment, pipeline_script, python_installer_command,
                        run_command, run_engine, run_pipeline)
from loopback_server import BenchError, LoopbackServer
from phases import PhaseError
from synthetic_release import (FULL_KORDEX, MANY_FILES_FOLDER, MANY_FILES_KORDEX, MIB,
                               make_image, make_kordex_variant, make_shared_files, release_of,
                               space_needed)
from tree_check import differences, mode_differences, shown

REPOSITORY = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
RESOURCES = ("depoly_3.gif", "patch.ico")
PEERS = {"wget": "wget + md5sum + unzip + cp", "python": "Python urllib + hashlib + zipfile"}


@dataclass
class Measured:
    """One release installed by several kinds in alternating rounds."""
    label: str
    release: object
    summary: str
    kinds: tuple
    seconds: dict = field(default_factory=dict)  # kind -> wall seconds of each timed run
    phases: dict = field(default_factory=dict)  # kind -> phase dicts of each timed run
    engine_inner_seconds: list = field(default_factory=list)
    engine_cpu_seconds: list = field(default_factory=list)
    tree_failures: list = field(default_factory=list)
    mode_note: str = ""


@dataclass
class Figures:
    measured: list = field(default_factory=list)
    rss_kib: dict = field(default_factory=dict)  # image MiB -> peak RSS over its runs
    gui: dict = field(default_factory=dict)


def parse_arguments():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--quick", action="store_true",
                        help="short mode: 2 runs each, a 256 MiB image, no peers")
    parser.add_argument("--build-dir", default=os.path.join(REPOSITORY, "build"))
    parser.add_argument("--image-mib", type=int, help="image size (default 1024, quick 256)")
    parser.add_argument("--small-image-mib", type=int, default=64,
                        help="the second image size for the memory figure (default 64)")
    parser.add_argument("--runs", type=int, help="timed rounds of each kind (default 5, quick 2)")
    parser.add_argument("--no-peers", action="store_true", help="leave out wget and Python")
    parser.add_argument("--work-root", default=tempfile.gettempdir(),
                        help="where the temporary directory is made")
    args = parser.parse_args()
    args.image_mib = args.image_mib or (256 if args.quick else 1024)
    args.runs = max(1, args.runs or (2 if args.quick else 5))
    args.peers = [] if args.quick or args.no_peers else [
        peer for peer in PEERS if peer != "wget" or shutil.which("wget")]
    return args


def bench_program(build_dir, name):
    path = os.path.abspath(os.path.join(build_dir, "bench", name))
    if not os.access(path, os.X_OK):
        raise BenchError("%s is missing: build first (cmake --build %s)" % (path, build_dir))
    return path


def check_space(directory, image_sizes):
    needed = space_needed(image_sizes, (FULL_KORDEX, MANY_FILES_KORDEX))
    free = shutil.disk_usage(directory).free
    print("disk: %.1f GiB free in %s, %.1f GiB needed" % (free / 1024 / MIB, directory,
                                                         needed / 1024 / MIB))
    if free < needed:
        raise BenchError("not enough disk space; choose a smaller --image-mib or --work-root")


def run_timeout(image_mib):
    return 120 + image_mib // 4


class Installers:
    """Runs one installation of a release by one kind on the shared target."""

    def __init__(self, programs, server, target, scratch):
        self.programs, self.server, self.target, self.scratch = programs, server, target, scratch

    def script(self, release, label, fetcher):
        path = os.path.join(self.scratch, "%s_%s.sh" % (label, fetcher))
        if not os.path.exists(path):
            with open(path, "w") as script:
                script.write(pipeline_script(release, self.server, self.target, fetcher))
        return path

    def install(self, kind, measured, timeout):
        release = measured.release
        if kind == "A":
            return run_engine(self.programs["install"], release, self.server, self.target,
                              timeout)
        if kind == "B":
            return run_pipeline(self.script(release, measured.label, "curl"), self.target,
                                timeout)
        if kind == "wget":
            return run_command(["bash", self.script(release, measured.label, "wget")],
                               self.target, timeout)
        return run_command(python_installer_command(release, self.server, self.target),
                           self.target, timeout)


def round_order(kinds, round_index):
    """A before B in even rounds, B before A in odd ones; the peers follow, also swapped."""
    return tuple(kinds) if round_index % 2 == 0 else tuple(reversed(kinds))


def check_tree(measured, kind, target, reference):
    snapshot = target.snapshot()
    found = differences(reference, snapshot)
    if found:
        measured.tree_failures.append("%s left a different tree than B: %s" % (kind,
                                                                              shown(found)))
    return snapshot


def note_modes(measured, reference, engine_snapshot):
    modes = mode_differences(reference, engine_snapshot)
    if not modes:
        measured.mode_note = "permission bits: A and B alike"
        return
    examples = ", ".join("%s B %04o, A %04o" % entry for entry in modes[:2])
    measured.mode_note = ("permission bits (reported only): %d entries differ between A and B, "
                          "e.g. %s" % (len(modes), examples))


def warm_up(installers, measured, timeout):
    """One untimed installation of each kind; B's tree becomes the reference."""
    target = installers.target
    installers.install("B", measured, timeout)
    reference = target.snapshot()
    for kind in measured.kinds:
        if kind == "B":
            continue
        installers.install(kind, measured, timeout)
        snapshot = check_tree(measured, kind, target, reference)
        if kind == "A":
            note_modes(measured, reference, snapshot)
    print("  warm-up done: one untimed installation of each kind", flush=True)
    return reference


def time_alternately(installers, measured, runs, timeout, on_engine_run):
    reference = warm_up(installers, measured, timeout)
    for round_index in range(runs):
        for kind in round_order(measured.kinds, round_index):
            run = installers.install(kind, measured, timeout)
            measured.seconds.setdefault(kind, []).append(run.seconds)
            if run.phases:
                measured.phases.setdefault(kind, []).append(run.phases)
            if kind == "A":
                measured.engine_inner_seconds.append(run.figures["wall_seconds"])
                measured.engine_cpu_seconds.append(run.figures["cpu_seconds"])
                on_engine_run(run)
            print("  round %d %-6s %.3f s" % (round_index + 1, kind, run.seconds), flush=True)
            check_tree(measured, kind, installers.target, reference)


def note_rss(figures, image_mib, run):
    peak = int(run.figures["peak_rss_kib"])
    figures.rss_kib[image_mib] = max(figures.rss_kib.get(image_mib, 0), peak)


def measure_small_image(installers, release, args, figures):
    small = Measured("small", release, "", ("A",))
    for _ in range(args.runs):
        run = installers.install("A", small, run_timeout(args.small_image_mib))
        note_rss(figures, args.small_image_mib, run)


def measure_gui(programs, release, server, target, args, figures):
    for resource in RESOURCES:
        shutil.copy(os.path.join(REPOSITORY, "resources", resource), target.work)
    environment = child_environment(
        {"QT_QPA_PLATFORM": os.environ.get("QT_QPA_PLATFORM", "offscreen")})
    run = run_engine(programs["gui"], release, server, target, run_timeout(args.image_mib),
                     environment)
    figures.gui = run.figures


def make_files(root, args):
    shared, members = make_shared_files(root, FULL_KORDEX)
    image = make_image(root, args.image_mib * MIB, "main")
    small_image = make_image(root, args.small_image_mib * MIB, "small")
    many, many_members = make_kordex_variant(root, MANY_FILES_KORDEX, MANY_FILES_FOLDER)
    main = Measured("main", release_of(shared, image),
                    "release: kordex zip %.1f MiB (%d files), deploy code %.1f MiB, board "
                    "program 16 MiB, image %d MiB" % (shared["kordex"].size / MIB, members,
                                                      shared["deploy"].size / MIB,
                                                      args.image_mib),
                    ("A", "B") + tuple(args.peers))
    many_files = Measured("many files", release_of(shared, small_image, many),
                          "release with the many-files kordex zip: %.1f MiB (%d files), "
                          "image %d MiB" % (many.size / MIB, many_members,
                                            args.small_image_mib), ("A", "B"))
    return main, many_files, release_of(shared, small_image)


def run(args, scratch):
    programs = {"install": bench_program(args.build_dir, "install_bench"),
                "gui": bench_program(args.build_dir, "gui_responsiveness_bench")}
    check_space(scratch, [args.image_mib * MIB, args.small_image_mib * MIB])
    root = os.path.join(scratch, "files")
    print("making the release in %s ..." % scratch, flush=True)
    main, many_files, small_release = make_files(root, args)

    os.makedirs(os.path.join(scratch, "ca"))
    server = LoopbackServer(root, os.path.join(scratch, "ca"))
    try:
        target = Target(os.path.join(scratch, "work"))
        os.makedirs(target.work)
        installers = Installers(programs, server, target, scratch)
        figures = Figures(measured=[main, many_files])
        print("timing %s ..." % ", ".join(main.kinds), flush=True)
        time_alternately(installers, main, args.runs, run_timeout(args.image_mib),
                         lambda run: note_rss(figures, args.image_mib, run))
        print("timing A and B with the many-files kordex zip ...", flush=True)
        time_alternately(installers, many_files, args.runs, run_timeout(args.small_image_mib),
                         lambda run: None)
        print("memory with the %d MiB image ..." % args.small_image_mib, flush=True)
        measure_small_image(installers, small_release, args, figures)
        print("GUI responsiveness ...", flush=True)
        measure_gui(programs, main.release, server, target, args, figures)
        return report(args, figures, PEERS)
    finally:
        server.close()


def main():
    args = parse_arguments()
    # A terminated bench still stops its server and removes its scratch data.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    scratch = tempfile.mkdtemp(prefix="veltra_bench_", dir=args.work_root)
    try:
        return run(args, scratch)
    except (BenchError, PhaseError) as failure:
        print("bench failed: %s" % failure, file=sys.stderr)
        return 2
    except KeyboardInterrupt:
        return 130
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
