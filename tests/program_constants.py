"""The program's own durations, read from its headers: where a test has to let one of the
program's pauses pass (a gap it keeps, a delay before a timer that must not fire), it waits
as long as the program is built to, not a guess beside it."""

import os
import re

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))


def seconds(header, name):
    """The constant `name{N}` (milliseconds) of header, a path under src/, in seconds."""
    with open(os.path.join(ROOT, "src", header), encoding="utf-8") as f:
        found = re.search(r"\b%s\{([0-9']+)\}" % re.escape(name), f.read())
    if found is None:
        raise LookupError("no constant %s{...} in src/%s" % (name, header))
    return int(found.group(1).replace("'", "")) / 1000
