#!/usr/bin/env python3
"""Checks that every #include under src/ follows the one-way layers of the tree, and that widget headers are
included only by the screens. Prints one line per fault, "file:line: why", and exits 1 when there is one.

Headless folders, each including only itself and the folders before it:
    base <- library <- osc <- console <- desk <- sync <- setlist <- update <- shell
Screens (folders named X/ui), which may include any headless folder:
    theme/ui <- library/ui, console/ui, setlist/ui <- sync/ui <- shell/ui <- runner
Nothing headless includes a screen; runner, the host program, may include anything.
"""

import argparse
import os
import re
import sys

HEADLESS = ["base", "library", "osc", "console", "desk", "sync", "setlist", "update", "shell"]
SCREENS = {
    "theme/ui": 0,
    "library/ui": 1,
    "console/ui": 1,
    "setlist/ui": 1,
    "sync/ui": 2,
    "shell/ui": 3,
    "runner": 4,
}

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc")


def folder_of(path):
    """The layer folder a path below src/ belongs to ("library", "library/ui", "runner"), or None."""
    parts = path.split("/")
    if len(parts) < 2:
        return None
    if parts[0] == "runner":
        return "runner"
    if len(parts) >= 3 and parts[1] == "ui":
        folder = parts[0] + "/ui"
        return folder if folder in SCREENS else None
    return parts[0] if parts[0] in HEADLESS else None


def may_include(source, target):
    if source == "runner" or source == target:
        return True
    if target in HEADLESS:
        if source in HEADLESS:
            return HEADLESS.index(target) < HEADLESS.index(source)
        return True  # every screen may include any headless folder
    if source in HEADLESS:
        return False  # nothing headless includes a screen or the host
    if target == "runner":
        return False
    if target == "theme/ui":
        return True
    return SCREENS[target] < SCREENS[source]


def widget_headers(widgets_dir):
    """The names under which QtWidgets' headers are included: its class headers and their lower-case files."""
    names = set()
    if widgets_dir and os.path.isdir(widgets_dir):
        for name in os.listdir(widgets_dir):
            if name.startswith("Q") or name.endswith(".h"):
                names.add(name)
    return names


def is_widget_header(name, widgets):
    return name == "QtWidgets" or name.startswith("QtWidgets/") or name in widgets


def check(src, widgets):
    faults = []
    for root, dirs, files in os.walk(src):
        dirs.sort()
        for file in sorted(files):
            if not file.endswith(SOURCE_SUFFIXES):
                continue
            full = os.path.join(root, file)
            rel = os.path.relpath(full, src).replace(os.sep, "/")
            shown = os.path.relpath(full).replace(os.sep, "/")
            source = folder_of(rel)
            if source is None:
                faults.append(f"{shown}:1: {os.path.dirname(rel) or '.'} is no folder of the layer order")
                continue
            with open(full, encoding="utf-8", errors="replace") as text:
                for number, line in enumerate(text, 1):
                    match = INCLUDE.match(line)
                    if not match:
                        continue
                    quoted, name = match.group(1) == '"', match.group(2).strip()
                    if quoted:
                        target = folder_of(name)
                        if target is None:
                            continue  # a generated file or one beside the includer, as the compiler finds it
                        if not may_include(source, target):
                            faults.append(f"{shown}:{number}: {source} may not include {target} ({name})")
                    elif is_widget_header(name, widgets) and source not in SCREENS:
                        faults.append(f"{shown}:{number}: widget header <{name}> outside a ui/ folder")
    return faults


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("src", help="the src/ folder to check")
    parser.add_argument("--widgets-dir", help="QtWidgets' include folder, whose headers are widget headers")
    args = parser.parse_args()
    if not os.path.isdir(args.src):
        print(f"{args.src}: no such folder", file=sys.stderr)
        return 2
    widgets = widget_headers(args.widgets_dir)
    if args.widgets_dir and not widgets:
        print(f"{args.widgets_dir}: no QtWidgets headers there", file=sys.stderr)
        return 2
    faults = check(args.src, widgets)
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} include(s) against the layers", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
