"""The layer check (scripts/check-layers.py) on a tiny tree of its own: it
passes a tree that keeps the rules and fails each kind of include out of
place, naming the file and line; and the project's own tree keeps them."""

import os
import subprocess
import sys
import tempfile
import unittest

SOURCE = os.environ.get("TESSMAREN_SOURCE_DIR") or os.path.abspath(
    os.path.join(os.path.dirname(__file__), "..", ".."))
CHECKER = os.path.join(SOURCE, "scripts", "check-layers.py")

RULES = """\
program:  src/lib src/main.cpp -> lib settings shell
settings: settings             -> settings shell/core
shell:    src/shell            -> shell shell/core
gtk:      src/shell/gtk        -> shell/gtk shell shell/core
win32:    src/shell/win32      -> shell/win32 shell shell/core
core:     src/shell/core       -> shell/core
"""

# A tree that keeps the rules: each file with the includes it may have.
CLEAN = {
    "src/main.cpp": '#include "lib/startup.h"\n',
    "src/lib/startup.h": '#include "settings/shell_settings.h"\n#include "shell/shell.h"\n',
    "src/lib/startup.cpp": '#include "lib/startup.h"\n#include <string>\n',
    "settings/shell_settings.h": '#include "shell/core/result.h"\n',
    "src/shell/shell.h": '#include "shell/core/result.h"\n#include <vector>\n',
    "src/shell/gtk/window.cpp": '#include "shell/gtk/window.h"\n#include "shell/shell.h"\n'
                                "#include <gtk/gtk.h>\n",
    "src/shell/gtk/window.h": '#include "shell/core/result.h"\n',
    "src/shell/win32/window.cpp": '#  include "shell/win32/window.h"\n#include <windows.h>\n',
    "src/shell/win32/window.h": '#include "shell/shell.h"\n',
    "src/shell/core/result.h": "#include <variant>\n",
    "src/shell/core/url.cpp": '#include "shell/core/result.h"\n',
}


def check(files, *args):
    with tempfile.TemporaryDirectory(prefix="tessmaren-layers-") as root:
        os.makedirs(os.path.join(root, "src"))
        with open(os.path.join(root, "src", "layers.txt"), "w") as rules:
            rules.write(RULES)
        for path, text in files.items():
            os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
            with open(os.path.join(root, path), "w") as source:
                source.write(text)
        return subprocess.run([sys.executable, CHECKER, "--root", root, *args],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)


class LayerCheck(unittest.TestCase):
    def test_a_tree_keeping_the_rules_passes_and_lists_each_layers_includes(self):
        run = check(CLEAN, "--list")
        self.assertEqual(run.returncode, 0, run.stdout)
        self.assertNotIn("OUT OF PLACE", run.stdout)
        self.assertIn("program (src/lib src/main.cpp) may include lib settings shell", run.stdout)
        self.assertIn("every include is in place", run.stdout)

    def test_each_include_out_of_place_fails_naming_file_and_line(self):
        cases = [
            # (file, its text, what the failure names)
            ("src/lib/commands.cpp", '#include "lib/startup.h"\n#include "shell/core/args.h"\n',
             "src/lib/commands.cpp:2: program includes shell/core/args.h"),
            ("src/lib/commands.cpp", '#include "shell/gtk/window.h"\n',
             "src/lib/commands.cpp:1: program includes shell/gtk/window.h"),
            ("settings/grants.cpp", '#include "shell/shell.h"\n',
             "settings/grants.cpp:1: settings includes shell/shell.h"),
            ("src/shell/core/url.cpp", '#include "shell/shell.h"\n',
             "src/shell/core/url.cpp:1: core includes shell/shell.h"),
            ("src/shell/core/url.cpp", '#include "../shell.h"\n',
             "src/shell/core/url.cpp:1: core includes ../shell.h (a relative include)"),
            ("src/shell/core/url.cpp", '#include "result.h"\n',
             "src/shell/core/url.cpp:1: core includes result.h (a relative include)"),
            ("src/shell/core/url.cpp", '#include "shell/core/../shell.h"\n',
             "core includes shell/core/../shell.h (a relative include)"),
            ("src/shell/shell.cpp", '#include "lib/startup.h"\n',
             "src/shell/shell.cpp:1: shell includes lib/startup.h"),
            ("src/shell/shell.cpp", '#include "shell/gtk/window.h"\n',
             "src/shell/shell.cpp:1: shell includes shell/gtk/window.h"),
            ("src/shell/gtk/tray.cpp", '#include "shell/win32/window.h"\n',
             "src/shell/gtk/tray.cpp:1: gtk includes shell/win32/window.h"),
            ("src/shell/win32/tray.cpp", "#include <settings/shell_settings.h>\n",
             "src/shell/win32/tray.cpp:1: win32 includes settings/shell_settings.h"),
            ("src/tools/helper.cpp", "#include <string>\n",
             "src/tools/helper.cpp: in no layer"),
        ]
        for path, text, named in cases:
            with self.subTest(path=path, text=text):
                run = check(dict(CLEAN, **{path: text}))
                self.assertEqual(run.returncode, 1, run.stdout)
                self.assertIn(named, run.stdout)
                listed = check(dict(CLEAN, **{path: text}), "--list")
                self.assertEqual(listed.returncode, 1, listed.stdout)

    def test_the_stamp_is_written_only_for_a_tree_keeping_the_rules(self):
        with tempfile.TemporaryDirectory() as out:
            stamp = os.path.join(out, "checked")
            check(dict(CLEAN, **{"src/lib/x.cpp": '#include "shell/core/url.h"\n'}),
                  "--stamp", stamp)
            self.assertFalse(os.path.exists(stamp))
            self.assertEqual(check(CLEAN, "--stamp", stamp).returncode, 0)
            self.assertTrue(os.path.exists(stamp))

    def test_the_projects_own_tree_keeps_its_rules(self):
        run = subprocess.run([sys.executable, CHECKER, "--root", SOURCE, "--list"],
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self.assertEqual(run.returncode, 0, run.stdout)
        self.assertNotIn("OUT OF PLACE", run.stdout)


if __name__ == "__main__":
    unittest.main()
