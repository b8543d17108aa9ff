#!/usr/bin/env python3
"""Runs the layer check over small trees, each with one include, and expects it to pass or to name the fault."""

import os
import subprocess
import sys
import tempfile
import unittest

CHECKER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check_layers.py")

# (file under src/, the include, the fault the check reports, or None when the include is allowed)
CASES = [
    ("library/song.h", '"base/clock.h"', None),
    ("sync/song_edits.cpp", '"sync/song_edits.h"', None),
    ("sync/song_edits.cpp", '"desk/desk_sync.h"', None),
    ("library/library_store.h", '"desk/desk_song.h"', "library may not include desk (desk/desk_song.h)"),
    ("base/clock.h", '"library/song.h"', "base may not include library (library/song.h)"),
    ("shell/start.cpp", '"runner/main_window.h"', "shell may not include runner (runner/main_window.h)"),
    ("console/console_link.h", '"console/ui/console_screen.h"',
     "console may not include console/ui (console/ui/console_screen.h)"),
    ("library/ui/song_table.cpp", '"sync/song_edits.h"', None),
    ("library/ui/song_table.cpp", '"theme/ui/palette.h"', None),
    ("library/ui/song_table.cpp", '"console/ui/console_screen.h"',
     "library/ui may not include console/ui (console/ui/console_screen.h)"),
    ("theme/ui/palette.cpp", '"shell/ui/root_view.h"', "theme/ui may not include shell/ui (shell/ui/root_view.h)"),
    ("shell/ui/root_view.cpp", '"setlist/ui/show_page.h"', None),
    ("sync/ui/desk_setup_editor.cpp", '"library/ui/stored_views_control.h"', None),
    ("library/ui/library_screen.cpp", '"sync/ui/differences_banner.h"',
     "library/ui may not include sync/ui (sync/ui/differences_banner.h)"),
    ("shell/ui/root_view.cpp", '"runner/main_window.h"', "shell/ui may not include runner (runner/main_window.h)"),
    ("runner/main.cpp", '"shell/ui/app_entry.h"', None),
    ("library/song.cpp", '"moc_song.cpp"', None),
    ("library/song_table.cpp", "<QLabel>", "widget header <QLabel> outside a ui/ folder"),
    ("base/clock.cpp", "<QtWidgets/QWidget>", "widget header <QtWidgets/QWidget> outside a ui/ folder"),
    ("library/song.cpp", "<QString>", None),
    ("library/ui/song_table.cpp", "<QLabel>", None),
    ("runner/main_window.cpp", "<QWidget>", None),
    ("tools/helper.cpp", '"base/clock.h"', "tools is no folder of the layer order"),
    ("theme/look.cpp", '"base/clock.h"', "theme is no folder of the layer order"),
]


def run_checker(tree, widgets):
    return subprocess.run([sys.executable, CHECKER, "src", "--widgets-dir", widgets], cwd=tree,
                          capture_output=True, text=True)


def fake_widgets(tree):
    """A stand-in for QtWidgets' include folder."""
    widgets = os.path.join(tree, "QtWidgets")
    os.makedirs(widgets)
    for name in ("QLabel", "QWidget", "qlabel.h"):
        open(os.path.join(widgets, name), "w").close()
    return widgets


def write(tree, path, text):
    full = os.path.join(tree, "src", path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, "w") as f:
        f.write(text)


class LayerCheck(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)
        self.tree = self.tmp.name
        self.widgets = fake_widgets(self.tree)

    def write(self, path, text):
        write(self.tree, path, text)

    def test_each_include(self):
        for path, include, fault in CASES:
            with self.subTest(file=path, include=include), tempfile.TemporaryDirectory() as tree:
                # The include on line 3, so the reported line number is checked too.
                write(tree, path, "// a file of the tree\n\n#include " + include + "\n")
                result = run_checker(tree, fake_widgets(tree))
                if fault is None:
                    self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
                    self.assertEqual(result.stdout, "")
                else:
                    self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
                    line = 1 if "no folder" in fault else 3
                    self.assertEqual(result.stdout.strip(), f"src/{path}:{line}: {fault}")

    def test_every_fault_is_named_not_only_the_first(self):
        self.write("library/a.cpp", '#include "library/a.h"\n#include "desk/desk_sync.h"\n#include <QLabel>\n')
        self.write("osc/b.cpp", '#include "console/console_link.h"\n')
        result = run_checker(self.tree, self.widgets)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout.splitlines(), [
            "src/library/a.cpp:2: library may not include desk (desk/desk_sync.h)",
            "src/library/a.cpp:3: widget header <QLabel> outside a ui/ folder",
            "src/osc/b.cpp:1: osc may not include console (console/console_link.h)",
        ])

    def test_a_missing_widgets_folder_is_an_error_not_a_pass(self):
        self.write("library/a.cpp", "#include <QLabel>\n")
        result = run_checker(self.tree, os.path.join(self.tree, "nowhere"))
        self.assertEqual(result.returncode, 2)


if __name__ == "__main__":
    unittest.main()
