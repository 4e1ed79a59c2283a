"""What an installation leaves behind, entry by entry, so that two installations can be
compared completely: every path with its type, a file's size and content digest, a link's
target, and empty directories too. Permission bits are kept apart: the engine writes the
process's default permissions while unzip applies the stored ones, so they are only reported.
"""

import hashlib
import os
import stat
from dataclasses import dataclass, field

READ_PIECE = 4 * 1024 * 1024
SHOWN_DIFFERENCES = 8


@dataclass
class TreeSnapshot:
    entries: dict = field(default_factory=dict)  # relative path -> (type, detail...)
    modes: dict = field(default_factory=dict)  # relative path -> permission bits


def content_digest(path):
    digest = hashlib.sha256()
    with open(path, "rb", buffering=0) as source:
        for piece in iter(lambda: source.read(READ_PIECE), b""):
            digest.update(piece)
    return digest.hexdigest()


def describe(path):
    status = os.lstat(path)
    if stat.S_ISLNK(status.st_mode):
        return ("link", os.readlink(path)), status
    if stat.S_ISDIR(status.st_mode):
        return ("directory",), status
    if stat.S_ISREG(status.st_mode):
        return ("file", status.st_size, content_digest(path)), status
    return ("other", stat.S_IFMT(status.st_mode)), status


def take_snapshot(work, tops):
    """Everything at and below each of `tops` inside `work`, links never followed."""
    snapshot = TreeSnapshot()
    for top in tops:
        base = os.path.join(work, top)
        if not os.path.lexists(base):
            continue
        paths = [base]
        for directory, directories, files in os.walk(base):
            paths += [os.path.join(directory, name) for name in directories + files]
        for path in paths:
            relative = os.path.relpath(path, work)
            snapshot.entries[relative], status = describe(path)
            snapshot.modes[relative] = stat.S_IMODE(status.st_mode)
    return snapshot


def differences(reference, other):
    """Readable lines for every entry in which `other` differs from `reference`, modes aside."""
    lines = []
    for path in sorted(set(reference.entries) | set(other.entries)):
        expected, found = reference.entries.get(path), other.entries.get(path)
        if expected != found:
            lines.append("%s: %s, expected %s" % (path, found or "missing", expected or "none"))
    return lines


def mode_differences(reference, other):
    """(path, reference mode, other mode) for the entries both hold with different bits."""
    return [(path, reference.modes[path], other.modes[path])
            for path in sorted(set(reference.modes) & set(other.modes))
            if reference.modes[path] != other.modes[path]]


def shown(lines):
    more = len(lines) - SHOWN_DIFFERENCES
    return "; ".join(lines[:SHOWN_DIFFERENCES]) + (" ... and %d more" % more if more > 0 else "")
