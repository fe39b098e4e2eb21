#!/usr/bin/env python3
"""Checks which folders of Sources/ZavoraUI include which: every `#include "ZavoraUI/<folder>/…"`
in a file below <folder'> must name <folder'> itself or a folder <folder'> may lean on (the table
below). A screen includes no other screen and nothing of the shell; the kit includes no screen.
A folder missing from the table fails too, so a new folder is placed in it on purpose.

    ui_layers.py ZAVORAUI_DIR     checks the tree, lists every include against the table
    ui_layers.py --self-test      checks the checker on small trees of its own
"""

import os
import re
import sys
import tempfile

SCREENS = ["account", "admin", "analysis", "database", "downloads", "entry"]
# Below the screens: the look and widgets, the map drawing and the channel lists the screens
# share, and the interfaces of the moves between screens that the shell implements.
SHARED = ["kit", "mapdraw", "channelgroups", "nav"]

ALLOWED = {
    "kit": set(),
    "nav": set(),
    "mapdraw": {"kit"},
    "channelgroups": {"kit"},
    **{screen: set(SHARED) for screen in SCREENS},
    "shell": set(SHARED) | set(SCREENS),
}

INCLUDE = re.compile(r'^\s*#\s*include\s*"ZavoraUI/([^/"]+)/[^"]*"')


def violations(root):
    found = []
    for folder, _, files in os.walk(root):
        rel = os.path.relpath(folder, root)
        if rel == ".":
            continue
        top = rel.split(os.sep)[0]
        for name in sorted(files):
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.join(folder, name)
            with open(path, encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    target = m.group(1)
                    if top not in ALLOWED:
                        found.append(f"{os.path.join(rel, name)}:{number}: the folder '{top}' "
                                     "is not in the table of ui_layers.py")
                    elif target != top and target not in ALLOWED[top]:
                        found.append(f"{os.path.join(rel, name)}:{number}: '{top}' may not "
                                     f"include '{target}' ({line.strip()})")
    return found


def self_test():
    cases = [
        # (file, its include, whether the checker accepts it)
        ("account/A.cpp", "ZavoraUI/database/HeaderBox.h", False),
        ("analysis/map/A.cpp", "ZavoraUI/downloads/ScreenPieces.h", False),
        ("admin/A.h", "ZavoraUI/shell/RootState.h", False),
        ("kit/A.cpp", "ZavoraUI/analysis/board/Popover.h", False),
        ("nav/A.h", "ZavoraUI/shell/RootState.h", False),
        ("mapdraw/A.h", "ZavoraUI/analysis/map/MapView.h", False),
        ("newfolder/A.h", "ZavoraUI/kit/Fonts.h", False),
        ("analysis/map/A.cpp", "ZavoraUI/analysis/board/CardsBoard.h", True),
        ("database/maps/A.cpp", "ZavoraUI/mapdraw/MapFit.h", True),
        ("entry/A.cpp", "ZavoraUI/nav/OnlineWatch.h", True),
        ("shell/A.cpp", "ZavoraUI/database/DatabasePanes.h", True),
        ("kit/A.cpp", "ZavoraUI/kit/Fonts.h", True),
    ]
    failures = []
    for path, include, accepted in cases:
        with tempfile.TemporaryDirectory() as root:
            full = os.path.join(root, path)
            os.makedirs(os.path.dirname(full))
            with open(full, "w", encoding="utf-8") as f:
                f.write(f'// a file\n#include <QString>\n\n#include "{include}"\n')
            found = violations(root)
            if bool(found) == accepted:
                failures.append(f"{path} including {include}: "
                                f"{'refused' if found else 'accepted'}, expected the opposite")
    for failure in failures:
        print(failure)
    return 1 if failures else 0


def main():
    if sys.argv[1:] == ["--self-test"]:
        return self_test()
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    found = violations(sys.argv[1])
    for v in found:
        print(v)
    if found:
        print(f"{len(found)} include(s) against the folder directions of Sources/ZavoraUI")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
