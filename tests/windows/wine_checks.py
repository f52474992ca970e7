"""The Windows build under Wine, on a private Xvfb display.

    python3 -m unittest -v wine_checks.MissingRuntime     the program itself
    python3 -m unittest -v wine_checks.WindowsUnitTests   tessmaren_windows_tests.exe, with
                                                          the stand-in toast platform

TESSMAREN_WINDOWS_BUILD names the build directory (default build-windows).
The Wine prefix lives in that directory (wineprefix/), set to 144 dpi so
that sizes are really scaled; Wine has no WebView2, so the program shows its
missing-runtime dialog and ends with status 101 once OK is pressed.
"""

import json
import os
import shutil
import subprocess
import sys
import time
import tempfile
import unittest

from toast_platform import ToastPlatform, windows_path

# The private X display, shared with the end-to-end tests.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from desktop_session import start_xvfb  # noqa: E402

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
BUILD = os.environ.get("TESSMAREN_WINDOWS_BUILD", os.path.join(ROOT, "build-windows"))
DPI = 144
DOWNLOAD_URL = "https://developer.microsoft.com/en-us/microsoft-edge/webview2/"


class WineDesktop:
    """Xvfb on a free display and a Wine prefix (default: the build directory's); both
    stopped (the server by its id, Wine's server for this prefix only) on close."""

    def __init__(self, prefix=None):
        self.prefix = prefix or os.path.join(BUILD, "wineprefix")
        self.xvfb, display = start_xvfb("2560x1600x24")
        self.env = dict(os.environ)
        self.env.update({
            "DISPLAY": display,
            "WINEPREFIX": self.prefix,
            "WINEDEBUG": "-all",
            # No Mono or Gecko installers, no desktop menu entries.
            "WINEDLLOVERRIDES": "mscoree,mshtml=;winemenubuilder.exe=d",
            "WINEARCH": "win64",
        })
        if not os.path.exists(os.path.join(self.prefix, "system.reg")):
            self.wine("wineboot", "--init", timeout=300)
            # wineboot returns while the new prefix is still being set up; a
            # registry write then may fail. Wait until its processes are done.
            self.wine("wineserver", "-w", check=False, timeout=300)
        for attempt in range(3):
            added = self.wine("wine", "reg", "add", r"HKCU\Control Panel\Desktop", "/v", "LogPixels",
                              "/t", "REG_DWORD", "/d", str(DPI), "/f", timeout=120,
                              check=attempt == 2)
            if added.returncode == 0:
                break
            time.sleep(1)  # not a wait: a pause before trying the refused write again
        # Let the setting reach a freshly started Wine server.
        self.wine("wineserver", "-k", check=False, timeout=60)

    def report_windows_10(self, program):
        """Makes Wine tell the program (an .exe name) it runs on Windows 10, the
        version it is built for, where Wine's default is older: what the
        program does can depend on it (the toast document does)."""
        self.wine("wine", "reg", "add", "HKCU\\Software\\Wine\\AppDefaults\\" + program, "/v", "Version",
                  "/t", "REG_SZ", "/d", "win10", "/f", timeout=120)

    def probe_window(self, title, timeout_ms, *action):
        """window_probe.exe for a top-level window of tessmaren.exe with that title,
        waited for up to timeout_ms, then the action (a button's text, --close):
        the finished run, its JSON description of the window as stdout's text."""
        return self.wine("wine", os.path.join(BUILD, "tests", "windows", "window_probe.exe"), title,
                         "tessmaren.exe", str(timeout_ms), *action, timeout=120, check=False,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)

    def wine(self, *command, timeout, check=True, **kwargs):
        return subprocess.run(list(command), env=self.env, timeout=timeout, check=check,
                              stdout=kwargs.pop("stdout", subprocess.DEVNULL),
                              stderr=kwargs.pop("stderr", subprocess.DEVNULL), **kwargs)

    def start(self, *command, **kwargs):
        return subprocess.Popen(list(command), env=self.env, **kwargs)

    def close(self):
        try:
            self.wine("wineserver", "-k", check=False, timeout=60)
        finally:
            self.xvfb.stop(grace=10)


class MissingRuntime(unittest.TestCase):
    """The program without WebView2: the dialog, then status 101 and one line."""

    def setUp(self):
        self.desktop = WineDesktop()
        self.addCleanup(self.desktop.close)
        self.stderr = tempfile.TemporaryFile()
        self.addCleanup(self.stderr.close)

    def test_dialog_then_exit_101_with_one_line(self):
        program = self.desktop.start("wine", os.path.join(BUILD, "tessmaren.exe"),
                                     stdout=subprocess.DEVNULL, stderr=self.stderr)
        self.addCleanup(lambda: program.poll() is None and program.kill())
        probe = self.desktop.probe_window("Error", 60000, "OK")
        self.assertEqual(probe.returncode, 0, probe.stderr)
        dialog = json.loads(probe.stdout)

        self.assertEqual(dialog["title"], "Error")
        self.assertFalse(dialog["owner"], "the dialog has no parent window")
        visible = [c for c in dialog["children"] if c["visible"]]
        self.assertTrue(any(c["icon"] for c in visible), "an icon is shown")
        buttons = [c["text"] for c in visible if c["class"].lower() == "button"]
        self.assertEqual(buttons, ["OK"])
        texts = [c["text"] for c in visible if c["class"].lower() in ("static", "syslink") and c["text"]]
        self.assertEqual(len(texts), 1, texts)
        self.assertEqual(texts[0].split("\n\n"), [
            "Could not find the WebView2 Runtime.",
            'Make sure it is installed or download it from <a href="%s">%s</a>' % (DOWNLOAD_URL, DOWNLOAD_URL),
            "You may have it installed on another user account, but it is not available for this one.",
        ])

        self.assertEqual(program.wait(timeout=60), 101)
        self.stderr.seek(0)
        lines = self.stderr.read().decode("utf-8", "replace").splitlines()
        self.assertEqual(len(lines), 1, lines)
        self.assertTrue(lines[0].startswith("Failed to setup app: WebView2 runtime not found: "), lines[0])


class WindowsUnitTests(unittest.TestCase):
    """tessmaren_windows_tests.exe: the Win32 primitives on real windows, and
    toasts through the stand-in toast platform (its tests skip without it)."""

    PROGRAM = os.path.join(BUILD, "tests", "windows", "tessmaren_windows_tests.exe")
    POWERSHELL = "{1AC14E77-02E7-4E5D-B744-2EB1AE5198B7}\\WindowsPowerShell\\v1.0\\powershell.exe"

    def setUp(self):
        self.desktop = WineDesktop()
        self.addCleanup(self.desktop.close)
        self.desktop.report_windows_10(os.path.basename(self.PROGRAM))
        self.toasts = ToastPlatform(self.desktop)
        self.addCleanup(self.toasts.close)
        # The desktop's browser: Wine hands an address the program opens to xdg-open, whose
        # stand-in here writes down what it was given.
        browser = tempfile.TemporaryDirectory(prefix="tessmaren-browser-")
        self.addCleanup(browser.cleanup)
        self.opened_links = os.path.join(browser.name, "opened.txt")
        opener = os.path.join(browser.name, "xdg-open")
        with open(opener, "w") as script:
            script.write("#!/bin/sh\nprintf '%%s\\n' \"$@\" >> '%s'\n" % self.opened_links)
        os.chmod(opener, 0o755)
        self.browser_path = browser.name + os.pathsep + self.desktop.env.get("PATH", os.defpath)

    def run_tests(self, program, *args, **env):
        env = dict(self.desktop.env, TESSMAREN_EXPECTED_DPI=str(DPI), **self.toasts.env(),
                   PATH=self.browser_path,
                   TESSMAREN_TEST_OPENED_LINKS=windows_path(self.opened_links), **env)
        run = subprocess.run(["wine", program, "--gtest_brief=1", *args], env=env, timeout=900,
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, cwd=ROOT)
        print(run.stdout)
        self.assertEqual(run.returncode, 0, "the Windows unit tests failed (output above)")
        self.assertIn("[  PASSED  ]", run.stdout)
        self.assertNotIn("[  SKIPPED ]", run.stdout)

    def test_all_pass(self):
        self.run_tests(self.PROGRAM)

    def test_a_copy_in_a_development_build_directory_shows_toasts_as_powershell(self):
        # The identity comes from the program's own path, so the program itself
        # is copied there, its name kept.
        directory = tempfile.TemporaryDirectory(prefix="tessmaren-copy-")
        self.addCleanup(directory.cleanup)
        release = os.path.join(directory.name, "target", "release")
        os.makedirs(release)
        copy = shutil.copy2(self.PROGRAM, release)
        self.run_tests(copy, "--gtest_filter=Win32ToastPlatform.ShowsTheExactDocumentUnderTheProgramsIdentity",
                       TESSMAREN_EXPECTED_TOAST_IDENTITY=self.POWERSHELL)
        # The record of its last case, read from outside as well.
        shown = self.toasts.shown()
        self.assertEqual([toast["identity"] for toast in shown], [self.POWERSHELL])


if __name__ == "__main__":
    unittest.main()
