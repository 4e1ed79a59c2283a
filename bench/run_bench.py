#!/usr/bin/env python3
"""Install benchmark of Veltra Patch, over loopback HTTPS.

Makes a synthetic release (a kordex zip of a few thousand small files and a few large ones,
a deploy-code zip, a 16 MiB board program and an SD-card image of random bytes), serves it with
the tests' HTTPS server on 127.0.0.1, and installs it alternately

  A: through the engine (build/bench/install_bench): download, digest, unpack, copy, version.json;
  B: with the plain pipeline a careful user would script: curl, md5sum, unzip -oq, cp.

It prints the median wall times of A and B and their ratio, the peak resident memory of A for
two image sizes, and the longest gap between two 10 ms timer ticks on the GUI thread while the
window installs the release. Scratch data lives in a temporary directory, removed at the end.

  python3 bench/run_bench.py [--quick] [--build-dir build] [--image-mib 1024] [--runs 5]

Exit status: 0 when every goal is met, 1 when one is missed, 2 when the bench itself failed.
"""

import argparse
import os
import shutil
import signal
import statistics
import sys
import tempfile
from dataclasses import dataclass, field

# The bench's own modules sit beside it; no __pycache__ is left in the source tree.
sys.dont_write_bytecode = True
from installers import Target, child_environment, pipeline_script, run_engine, run_pipeline
from loopback_server import BenchError, LoopbackServer
from synthetic_release import (FULL_KORDEX, MIB, make_release, make_shared_files,
                               space_needed)

REPOSITORY = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
RESOURCES = ("depoly_3.gif", "patch.ico")

RATIO_GOAL = 1.15
RSS_GOAL_KIB = 64 * 1024
RSS_SPREAD_GOAL = 0.10
GAP_GOAL_MS = 50.0


@dataclass
class Figures:
    engine_seconds: list = field(default_factory=list)
    engine_inner_seconds: list = field(default_factory=list)
    engine_cpu_seconds: list = field(default_factory=list)
    pipeline_seconds: list = field(default_factory=list)
    rss_kib: dict = field(default_factory=dict)  # image MiB -> peak RSS over its runs
    gui: dict = field(default_factory=dict)


def parse_arguments():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--quick", action="store_true",
                        help="short mode for CI: 2 runs each, a 256 MiB image")
    parser.add_argument("--build-dir", default=os.path.join(REPOSITORY, "build"))
    parser.add_argument("--image-mib", type=int, help="image size (default 1024, quick 256)")
    parser.add_argument("--small-image-mib", type=int, default=64,
                        help="the second image size for the memory figure (default 64)")
    parser.add_argument("--runs", type=int, help="installations of each kind (default 5, quick 2)")
    parser.add_argument("--work-root", default=tempfile.gettempdir(),
                        help="where the temporary directory is made")
    args = parser.parse_args()
    args.image_mib = args.image_mib or (256 if args.quick else 1024)
    args.runs = max(1, args.runs or (2 if args.quick else 5))
    return args


def bench_program(build_dir, name):
    path = os.path.abspath(os.path.join(build_dir, "bench", name))
    if not os.access(path, os.X_OK):
        raise BenchError("%s is missing: build first (cmake --build %s)" % (path, build_dir))
    return path


def check_space(directory, image_sizes):
    needed = space_needed(image_sizes, FULL_KORDEX)
    free = shutil.disk_usage(directory).free
    print("disk: %.1f GiB free in %s, %.1f GiB needed" % (free / 1024 / MIB, directory,
                                                         needed / 1024 / MIB))
    if free < needed:
        raise BenchError("not enough disk space; choose a smaller --image-mib or --work-root")


def run_timeout(image_mib):
    return 60 + image_mib // 4


def time_alternately(programs, release, server, target, script_path, args, figures):
    """A and B in turn, the order swapped every round; returns what each first run left."""
    timeout = run_timeout(args.image_mib)
    results = {}
    for round_index in range(args.runs):
        order = ("A", "B") if round_index % 2 == 0 else ("B", "A")
        for kind in order:
            if kind == "A":
                run = run_engine(programs["install"], release, server, target, timeout)
                figures.engine_seconds.append(run.seconds)
                figures.engine_inner_seconds.append(run.figures["wall_seconds"])
                figures.engine_cpu_seconds.append(run.figures["cpu_seconds"])
                note_rss(figures, args.image_mib, run)
            else:
                run = run_pipeline(script_path, target, timeout)
                figures.pipeline_seconds.append(run.seconds)
            print("  round %d %s %.3f s" % (round_index + 1, kind, run.seconds), flush=True)
            results.setdefault(kind, (target.listing(), installed_record(target)))
    return results


def installed_record(target):
    with open(os.path.join(target.veltra_dir, "version.json"), "rb") as record:
        return record.read()


def note_rss(figures, image_mib, run):
    peak = int(run.figures["peak_rss_kib"])
    figures.rss_kib[image_mib] = max(figures.rss_kib.get(image_mib, 0), peak)


def check_same_result(results):
    (engine_files, engine_record), (pipeline_files, pipeline_record) = results["A"], results["B"]
    if engine_files != pipeline_files or engine_record != pipeline_record:
        differing = sorted(set(engine_files.items()) ^ set(pipeline_files.items()))[:10]
        raise BenchError("A and B installed different trees: %s" % differing)


def measure_small_image(programs, release, server, target, args, figures):
    for _ in range(args.runs):
        run = run_engine(programs["install"], release, server, target,
                         run_timeout(args.small_image_mib))
        note_rss(figures, args.small_image_mib, run)


def measure_gui(programs, release, server, target, args, figures):
    for resource in RESOURCES:
        shutil.copy(os.path.join(REPOSITORY, "resources", resource), target.work)
    environment = child_environment(
        {"QT_QPA_PLATFORM": os.environ.get("QT_QPA_PLATFORM", "offscreen")})
    run = run_engine(programs["gui"], release, server, target, run_timeout(args.image_mib),
                     environment)
    figures.gui = run.figures


def verdict(met):
    return "ok" if met else "MISSED"


def report(args, figures, release_summary):
    engine = statistics.median(figures.engine_seconds)
    pipeline = statistics.median(figures.pipeline_seconds)
    ratio = engine / pipeline
    big, small = figures.rss_kib[args.image_mib], figures.rss_kib[args.small_image_mib]
    spread = abs(big - small) / small
    gap = figures.gui["longest_gap_ms"]
    goals = [ratio <= RATIO_GOAL, max(big, small) <= RSS_GOAL_KIB and spread <= RSS_SPREAD_GOAL,
             gap < GAP_GOAL_MS]

    print("\n" + release_summary)
    print("runs: %d of each, alternating" % args.runs)
    print("A engine    median %7.3f s  (inside the program %.3f s, CPU %.3f s)" % (
        engine, statistics.median(figures.engine_inner_seconds),
        statistics.median(figures.engine_cpu_seconds)))
    print("B pipeline  median %7.3f s" % pipeline)
    print("A/B %.3f   goal <= %.2f   %s" % (ratio, RATIO_GOAL, verdict(goals[0])))
    print("peak RSS of A: %.1f MiB with a %d MiB image, %.1f MiB with a %d MiB image "
          "(%+.1f %%)   goal <= 64 MiB, within 10 %%   %s" % (
              small / 1024, args.small_image_mib, big / 1024, args.image_mib,
              (big - small) / small * 100, verdict(goals[1])))
    print("GUI: longest gap between 10 ms ticks %.1f ms (p99 %.1f ms, median %.1f ms, "
          "%d ticks)   goal < %.0f ms   %s" % (
              gap, figures.gui["p99_gap_ms"], figures.gui["median_gap_ms"],
              figures.gui["ticks"], GAP_GOAL_MS, verdict(goals[2])))
    return 0 if all(goals) else 1


def run(args, scratch):
    programs = {"install": bench_program(args.build_dir, "install_bench"),
                "gui": bench_program(args.build_dir, "gui_responsiveness_bench")}
    check_space(scratch, [args.image_mib * MIB, args.small_image_mib * MIB])
    root = os.path.join(scratch, "files")
    print("making the release in %s ..." % scratch, flush=True)
    shared, members = make_shared_files(root, FULL_KORDEX)
    release = make_release(root, shared, args.image_mib * MIB, "main")
    small_release = make_release(root, shared, args.small_image_mib * MIB, "small")
    summary = "release: kordex zip %.1f MiB (%d files), deploy code %.1f MiB, board program " \
              "16 MiB, image %d MiB" % (shared["kordex"].size / MIB, members,
                                        shared["deploy"].size / MIB, args.image_mib)

    os.makedirs(os.path.join(scratch, "ca"))
    server = LoopbackServer(root, os.path.join(scratch, "ca"))
    try:
        target = Target(os.path.join(scratch, "work"))
        os.makedirs(target.work)
        script_path = os.path.join(scratch, "pipeline.sh")
        with open(script_path, "w") as script:
            script.write(pipeline_script(release, server, target))

        figures = Figures()
        print("timing A and B ...", flush=True)
        check_same_result(time_alternately(programs, release, server, target, script_path, args,
                                           figures))
        print("memory with the %d MiB image ..." % args.small_image_mib, flush=True)
        measure_small_image(programs, small_release, server, target, args, figures)
        print("GUI responsiveness ...", flush=True)
        measure_gui(programs, release, server, target, args, figures)
        return report(args, figures, summary)
    finally:
        server.close()


def main():
    args = parse_arguments()
    # A terminated bench still stops its server and removes its scratch data.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    scratch = tempfile.mkdtemp(prefix="veltra_bench_", dir=args.work_root)
    try:
        return run(args, scratch)
    except BenchError as failure:
        print("bench failed: %s" % failure, file=sys.stderr)
        return 2
    except KeyboardInterrupt:
        return 130
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
