"""The phases of one installation, in seconds: the downloads, the MD5 passes, the unpacking
and the copies. A's come from the time stamps of the engine's own log lines, B's from the
stamps its script takes between its commands."""

import re
from datetime import datetime

PHASES = ("download", "md5", "unpack", "copy")
PHASE_NAMES = {"download": "downloads", "md5": "MD5 passes", "unpack": "unpacking",
               "copy": "copies"}
PHASE_OF_OPERATION = {"unzip_kx": "unpack", "unzip_code": "unpack", "copy": "copy"}
PLAIN_TOOL = {"download": "curl -o file", "md5": "md5sum", "unpack": "rm + unzip",
              "copy": "rm + mkdir + cp"}

# "2024-05-01 12:00:00,123: INFO     download_thread.cpp 171: message"
LOG_LINE = re.compile(r"^(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d),(\d{3}): .*? \d+: (.*)$")


class PhaseError(Exception):
    pass


def log_events(log_text):
    events = []
    for line in log_text.splitlines():
        match = LOG_LINE.match(line)
        if match:
            stamp = datetime.strptime(match.group(1), "%Y-%m-%d %H:%M:%S").timestamp()
            events.append((stamp + int(match.group(2)) / 1000.0, match.group(3)))
    return events


def time_of(events, message, start):
    """The index and time of the first event at or after `start` with this message."""
    for index in range(start, len(events)):
        if events[index][1] == message:
            return index, events[index][0]
    raise PhaseError("the engine's log has no line %r" % message)


def time_of_next_step(events, start):
    for index in range(start, len(events)):
        message = events[index][1]
        if message.startswith("开始下载") or message == "SDK环境装载完成":
            return index, events[index][0]
    raise PhaseError("the engine's log ends inside a step")


def engine_phases(log_text, steps):
    """A's phases, summed over the release's steps, from the worker's log lines."""
    events = log_events(log_text)
    totals = dict.fromkeys(PHASES, 0.0)
    position = 0
    for step in steps:
        position, started = time_of(events, "开始下载" + step.name, position)
        position, downloaded = time_of(events, "开始校验" + step.name + "的md5", position)
        position, verified = time_of(events, step.name + "md5校验完成", position)
        position, done = time_of_next_step(events, position + 1)
        totals["download"] += downloaded - started
        totals["md5"] += verified - downloaded
        phase = PHASE_OF_OPERATION.get(step.op)
        if phase:
            totals[phase] += done - verified
    return totals


def stamp_phases(output):
    """B's phases from its "<phase> <EPOCHREALTIME>" lines: each phase lasts until the next
    stamp, and a phase stamped more than once is summed."""
    stamps = []
    for line in output.splitlines():
        parts = line.split()
        if len(parts) == 2 and parts[0] in PHASES + ("other", "end"):
            stamps.append((parts[0], float(parts[1])))
    if not stamps or stamps[-1][0] != "end":
        raise PhaseError("the pipeline printed no phase stamps")
    totals = dict.fromkeys(PHASES, 0.0)
    for (phase, started), (_, ended) in zip(stamps, stamps[1:]):
        if phase in totals:
            totals[phase] += ended - started
    return totals
