#!/usr/bin/env python3
"""Keeps the program's includes running one way: the shell (src/shell) lays out
the areas (src/ui_*), which build on the kernel (src/app), which builds on the
engines and the platform below it.

Fails, naming each file, line and include, when
  - an area includes another area or the shell,
  - the kernel includes an area or the shell,
  - anything below the kernel includes the kernel, an area or the shell.

Usage: include_direction.py SRC_DIR
"""

import pathlib
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^">]+)[">]')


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
    return theirs in ("kernel", "area")


def main() -> int:
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    src = pathlib.Path(sys.argv[1])
    faults = []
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
        print(f"{len(faults)} include(s) run the wrong way (shell -> ui_* -> app -> the rest)")
        return 1
    print("includes run one way")
    return 0


if __name__ == "__main__":
    sys.exit(main())
