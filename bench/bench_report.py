"""The bench's verdict: medians, ratios and their goals, printed as tables."""

import statistics

from phases import PHASE_NAMES, PHASES, PLAIN_TOOL

RATIO_GOAL = 0.90
PHASE_GOAL = 1.00
RSS_GOAL_KIB = 64 * 1024
RSS_SPREAD_GOAL = 0.10
GAP_GOAL_MS = 50.0


def verdict(met):
    return "ok" if met else "MISSED"


def phase_medians(runs):
    return {phase: statistics.median(run[phase] for run in runs) for phase in PHASES}


def phase_table(measured, goal_phases):
    """Prints A's and B's median per phase; returns whether the goals of `goal_phases` hold."""
    engine, pipeline = phase_medians(measured.phases["A"]), phase_medians(measured.phases["B"])
    met = True
    print("  %-12s %9s %9s  %-16s %6s" % ("phase", "A", "B", "B's tool", "A/B"))
    for phase in PHASES:
        ratio = engine[phase] / pipeline[phase] if pipeline[phase] > 0 else float("inf")
        goal = ""
        if phase in goal_phases:
            met = met and ratio <= PHASE_GOAL
            goal = "goal <= %.2f   %s" % (PHASE_GOAL, verdict(ratio <= PHASE_GOAL))
        print("  %-12s %7.3f s %7.3f s  %-16s %6.2f   %s" % (
            PHASE_NAMES[phase], engine[phase], pipeline[phase], PLAIN_TOOL[phase], ratio, goal))
    share = sum(engine.values())
    print("  A's time by phase: " + ", ".join(
        "%s %.0f %%" % (PHASE_NAMES[phase], engine[phase] / share * 100) for phase in PHASES))
    return met


def whole_installation(measured, ratio_goal):
    engine = statistics.median(measured.seconds["A"])
    pipeline = statistics.median(measured.seconds["B"])
    ratio = engine / pipeline
    print("  A engine    median %7.3f s  (inside the program %.3f s, CPU %.3f s)" % (
        engine, statistics.median(measured.engine_inner_seconds),
        statistics.median(measured.engine_cpu_seconds)))
    print("  B pipeline  median %7.3f s" % pipeline)
    goal = "goal <= %.2f   %s" % (ratio_goal, verdict(ratio <= ratio_goal)) if ratio_goal else ""
    print("  A/B %.3f   %s" % (ratio, goal))
    return ratio_goal is None or ratio <= ratio_goal


def peers_table(measured, peers):
    engine = statistics.median(measured.seconds["A"])
    for kind, description in peers.items():
        if kind in measured.seconds:
            peer = statistics.median(measured.seconds[kind])
            print("  peer %-36s median %7.3f s   A/peer %.3f" % (description, peer,
                                                                 engine / peer))


def trees(measured):
    for failure in measured.tree_failures:
        print("  MISSED: " + failure)
    if not measured.tree_failures:
        print("  trees: every installation left the same paths, types, contents and "
              "empty directories as B   ok")
    print("  " + measured.mode_note)
    return not measured.tree_failures


def release_section(measured, runs, ratio_goal, goal_phases, peers):
    print("\n" + measured.summary)
    print("  runs: %d timed rounds of each kind after one untimed warm-up, order alternating"
          % runs)
    met = whole_installation(measured, ratio_goal)
    met = phase_table(measured, goal_phases) and met
    peers_table(measured, peers)
    return trees(measured) and met


def memory_and_gui(args, figures):
    big, small = figures.rss_kib[args.image_mib], figures.rss_kib[args.small_image_mib]
    spread = abs(big - small) / small
    rss_met = max(big, small) <= RSS_GOAL_KIB and spread <= RSS_SPREAD_GOAL
    gap = figures.gui["longest_gap_ms"]
    print("\npeak RSS of A: %.1f MiB with a %d MiB image, %.1f MiB with a %d MiB image "
          "(%+.1f %%)   goal <= 64 MiB, within 10 %%   %s" % (
              small / 1024, args.small_image_mib, big / 1024, args.image_mib,
              (big - small) / small * 100, verdict(rss_met)))
    print("GUI: longest gap between 10 ms ticks %.1f ms (p99 %.1f ms, median %.1f ms, "
          "%d ticks)   goal < %.0f ms   %s" % (
              gap, figures.gui["p99_gap_ms"], figures.gui["median_gap_ms"],
              figures.gui["ticks"], GAP_GOAL_MS, verdict(gap < GAP_GOAL_MS)))
    return rss_met and gap < GAP_GOAL_MS


def report(args, figures, peers):
    """Prints every figure; returns 0 when every goal is met, else 1."""
    main, many_files = figures.measured
    met = release_section(main, args.runs, RATIO_GOAL, PHASES, peers)
    # The second shape is there for the cost of each member: its unpacking has the goal.
    met = release_section(many_files, args.runs, None, ("unpack",), peers) and met
    met = memory_and_gui(args, figures) and met
    print("\nevery goal met" if met else "\nA GOAL WAS MISSED")
    return 0 if met else 1
