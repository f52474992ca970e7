#!/usr/bin/env python3
"""Checks every include of the program's sources against the layer rules of
src/layers.txt: a file may include only from the folders its layer lists.

Usage: check-layers.py [--root DIR] [--list] [--stamp FILE]
  --root DIR    the source tree (default: this script's repository)
  --list        print each layer's include folders with their counts, those
                out of place marked, then the verdict
  --stamp FILE  written when every include is in place (for the build)
Exits 1 when an include is out of place or a file belongs to no layer.
"""

import argparse
import os
import re
import sys

RULES = os.path.join("src", "layers.txt")
# Where the layered sources live: every C and C++ file below these belongs to a layer.
SOURCE_ROOTS = ("src", "settings")
SOURCE_SUFFIXES = (".h", ".cpp", ".c", ".h.in")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]*)[>"]')


class Layer:
    def __init__(self, name, holds, allowed):
        self.name = name
        self.holds = holds
        self.allowed = allowed


def read_rules(root):
    layers = []
    with open(os.path.join(root, RULES), encoding="utf-8") as rules:
        for number, line in enumerate(rules, 1):
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            match = re.fullmatch(r"([\w-]+):\s*(.+?)\s*->\s*(.*)", line)
            if not match:
                sys.exit(f"{RULES}:{number}: not 'name: folders -> include folders': {line}")
            layers.append(Layer(match[1], match[2].split(), match[3].split()))
    return layers


def layer_of(path, layers):
    """The layer of the longest folder (or the file itself) that holds path."""
    best, best_length = None, -1
    for layer in layers:
        for held in layer.holds:
            if (path == held or path.startswith(held + "/")) and len(held) > best_length:
                best, best_length = layer, len(held)
    return best


def source_files(root):
    for top in SOURCE_ROOTS:
        for folder, dirs, files in os.walk(os.path.join(root, top)):
            dirs.sort()
            for name in sorted(files):
                if name.endswith(SOURCE_SUFFIXES):
                    yield os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/")


def includes_of(root, path):
    with open(os.path.join(root, path), encoding="utf-8", errors="replace") as source:
        for number, line in enumerate(source, 1):
            match = INCLUDE.match(line)
            if match:
                yield number, match[1] == '"', match[2].strip()


def check(root):
    """(layers, {layer name: {folder: [count, in place]}}, [problems])"""
    layers = read_rules(root)
    project = {folder.split("/")[0] for layer in layers for folder in layer.allowed}
    seen = {layer.name: {} for layer in layers}
    problems = []
    for path in source_files(root):
        layer = layer_of(path, layers)
        if layer is None:
            problems.append(f"{path}: in no layer of {RULES}")
            continue
        for number, quoted, target in includes_of(root, path):
            folder = target.rsplit("/", 1)[0] if "/" in target else ""
            if not quoted and folder.split("/")[0] not in project:
                continue  # the system's
            relative = folder == "" or ".." in target.split("/") or target.startswith(".")
            in_place = not relative and folder in layer.allowed
            entry = seen[layer.name].setdefault(folder or target, [0, True])
            entry[0] += 1
            entry[1] = entry[1] and in_place
            if not in_place:
                why = "a relative include" if relative else f"{folder}/ is not in its list"
                problems.append(f"{path}:{number}: {layer.name} includes {target} ({why})")
    return layers, seen, problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--root", default=os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    parser.add_argument("--list", action="store_true")
    parser.add_argument("--stamp")
    args = parser.parse_args()
    layers, seen, problems = check(args.root)
    if args.list:
        for layer in layers:
            print(f"{layer.name} ({' '.join(layer.holds)}) may include {' '.join(layer.allowed)}")
            for folder, (count, in_place) in sorted(seen[layer.name].items()):
                print(f"  {folder:<12} {count:4}{'' if in_place else '  OUT OF PLACE'}")
    if problems:
        print(f"includes out of place (the layer rules are in {RULES}):", file=sys.stderr)
        for problem in problems:
            print("  " + problem, file=sys.stderr)
        return 1
    if args.list:
        print("every include is in place")
    if args.stamp:
        with open(args.stamp, "w"):
            pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
