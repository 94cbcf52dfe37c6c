#!/usr/bin/env python3
"""Checks the folders' order of dependence by reading the quoted includes under app/, platform/
and host/: a file may include its own folder and the folders on floors below its own, never a
folder beside it or above it.

    layers.py SOURCE_DIR     checks the tree; prints each include that breaks the order
    layers.py --self-test    checks that a made-up tree with each kind of fault is refused
"""

import os
import re
import sys
import tempfile

# The floors, lowest first. Folders on one floor do not include each other.
FLOORS = [
    ["platform/embedding", "platform/win32_embedding"],
    ["platform/clients", "platform/plugins"],
    ["platform/cloud_sdk"],
    ["app/records"],
    ["app/story"],
    ["app/documents", "app/ui", "app/services"],
    ["app/workspace", "app/cloud"],
    ["app/shop_tools"],
    ["app/home"],
    ["host"],
    ["host/win32"],
]
TOPS = ("app", "platform", "host")
SOURCES = (".h", ".cpp", ".c", ".cc", ".hpp", ".in")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def floor_of(floors):
    return {folder: n for n, names in enumerate(floors) for folder in names}


def folder_of(path, floors):
    """The deepest listed folder holding `path`, else None."""
    best = None
    for folder in floors:
        if path.startswith(folder + "/") and (best is None or len(folder) > len(best)):
            best = folder
    return best


def check(root, floors=FLOORS):
    """Returns (faults, arrows): each fault a line of text, arrows a set of folder pairs."""
    level = floor_of(floors)
    faults, arrows = [], set()
    for top in TOPS:
        for dirpath, dirnames, filenames in os.walk(os.path.join(root, top)):
            dirnames.sort()
            for name in sorted(filenames):
                if not name.endswith(SOURCES):
                    continue
                path = os.path.relpath(os.path.join(dirpath, name), root).replace(os.sep, "/")
                here = folder_of(path, level)
                if here is None:
                    faults.append(f"{path}: its folder is on no floor (add it to FLOORS in "
                                  f"{os.path.basename(__file__)})")
                    continue
                with open(os.path.join(dirpath, name), encoding="utf-8", errors="replace") as f:
                    lines = f.readlines()
                for number, line in enumerate(lines, 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    target = m.group(1)
                    if not os.path.isfile(os.path.join(root, target)):
                        beside = os.path.normpath(os.path.join(os.path.dirname(path), target))
                        if not os.path.isfile(os.path.join(root, beside)):
                            continue  # a system or generated header
                        target = beside.replace(os.sep, "/")
                    there = folder_of(target, level)
                    if there is None or there == here:
                        continue
                    arrows.add((here, there))
                    if level[there] >= level[here]:
                        where = "beside" if level[there] == level[here] else "above"
                        faults.append(f"{path}:{number}: includes {target}, and {there} is "
                                      f"{where} {here}")
    return faults, arrows


def self_test():
    floors = [["low"], ["mid_a", "mid_b"], ["high"]]
    files = {
        "app/low/base.h": "",
        "app/mid_a/a.h": '#include "app/low/base.h"\n',
        "app/mid_a/a.cpp": '#include "a.h"\n#include <vector>\n#include "gen/stub.pb.h"\n',
        "app/mid_b/b.cpp": '#include "app/mid_a/a.h"\n',            # beside
        "app/low/base.cpp": '  #  include "app/high/top.h"\n',      # above
        "app/high/top.h": '#include "app/mid_b/b.h"\n',
        "app/mid_b/b.h": "",
        "app/stray/s.h": "",                                         # on no floor
    }
    floors = [["app/" + f for f in names] for names in floors]
    with tempfile.TemporaryDirectory() as root:
        for path, text in files.items():
            os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
            with open(os.path.join(root, path), "w") as f:
                f.write(text)
        faults, arrows = check(root, floors)
    expected = [
        "app/low/base.cpp:1: includes app/high/top.h, and app/high is above app/low",
        "app/mid_b/b.cpp:1: includes app/mid_a/a.h, and app/mid_a is beside app/mid_b",
        "app/stray/s.h: its folder is on no floor",
    ]
    ok = len(faults) == len(expected) and all(
        any(f.startswith(e) for f in faults) for e in expected)
    ok = ok and ("app/mid_a", "app/low") in arrows and ("app/high", "app/mid_b") in arrows
    if not ok:
        print("the check missed or invented a fault:\n  " + "\n  ".join(faults))
        return 1
    print("the check finds an include above, one beside and a folder on no floor")
    return 0


def main(argv):
    if argv[1:] == ["--self-test"]:
        return self_test()
    if len(argv) != 2:
        print(__doc__)
        return 2
    faults, arrows = check(argv[1])
    folders = {f for pair in arrows for f in pair}
    print(f"{len(arrows)} arrows between {len(folders)} folders")
    if faults:
        print("includes against the floors (lowest first: "
              + " | ".join(", ".join(n) for n in FLOORS) + "):")
        print("  " + "\n  ".join(faults))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
