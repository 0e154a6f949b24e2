#!/usr/bin/env python3
"""Keeps the program's includes running one way: the shell (src/shell) lays out
the areas (src/ui_*), which build on the kernel (src/app), which builds on the
engines and the platform below it. Below the kernel the folders stand on floors,
bottom first:

    platform < model < engine < canvas, audio < text, media, stream < compositor, bible

Fails, naming each file, line and include, when
  - an area includes another area or the shell,
  - the kernel includes an area or the shell,
  - anything below the kernel includes the kernel, an area or the shell,
  - a folder below the kernel includes a folder on a higher floor, or another
    folder on its own floor (unless SAME_FLOOR allows that pair),
  - a folder below the kernel has no floor: a new folder must be placed.

Usage: include_direction.py SRC_DIR
"""

import pathlib
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^">]+)[">]')

FLOORS = [
    ("platform",),
    ("model",),
    ("engine",),
    ("canvas", "audio"),
    ("text", "media", "stream"),
    ("compositor", "bible"),
]
FLOOR = {folder: level for level, folders in enumerate(FLOORS) for folder in folders}

# Folders on one floor that may include the other (own, target). None do today:
# neighbours on a floor meet through a lower floor's interface.
SAME_FLOOR = set()


def layer(folder: str) -> str:
    if folder == "shell":
        return "shell"
    if folder.startswith("ui_"):
        return "area"
    if folder == "app":
        return "kernel"
    return "below"


def refused(own: str, target: str) -> bool:
    """Whether a file in folder `own` may not include a header in folder `target`."""
    if own == target:
        return False
    mine, theirs = layer(own), layer(target)
    if mine == "shell":
        return False
    if theirs == "shell":
        return True
    if mine == "area":
        return theirs == "area"
    if mine == "kernel":
        return theirs == "area"
    if theirs in ("kernel", "area"):
        return True
    if own not in FLOOR or target not in FLOOR:
        return False  # reported once, as a folder without a floor
    if FLOOR[target] > FLOOR[own]:
        return True
    return FLOOR[target] == FLOOR[own] and (own, target) not in SAME_FLOOR


def main() -> int:
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    src = pathlib.Path(sys.argv[1])
    faults = []
    for folder in sorted(p.name for p in src.iterdir() if p.is_dir()):
        if layer(folder) == "below" and folder not in FLOOR:
            faults.append(f"src/{folder}/: has no floor; place it in FLOORS in {pathlib.Path(__file__).name}")
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cpp") or not path.is_file():
            continue
        own = path.relative_to(src).parts[0]
        text = path.read_text(encoding="utf-8", errors="replace")
        for number, line in enumerate(text.splitlines(), 1):
            match = INCLUDE.match(line)
            if not match or "/" not in match.group(1):
                continue
            target = match.group(1).split("/", 1)[0]
            if (src / target).is_dir() and refused(own, target):
                faults.append(f"{path.relative_to(src.parent)}:{number}: {own}/ may not include {match.group(1)}")
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} fault(s): includes run shell -> ui_* -> app -> the floors, "
              "and down the floors " + " < ".join("/".join(f) for f in FLOORS))
        return 1
    print("includes run one way")
    return 0


if __name__ == "__main__":
    sys.exit(main())
