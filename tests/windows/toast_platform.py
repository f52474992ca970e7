"""The stand-in toast platform (toast_standin.dll) installed in a Wine prefix.

Wine has no Windows.UI.Notifications. Its combase finds an activatable class
under HKLM\\Software\\Microsoft\\WindowsRuntime\\ActivatableClassId\\<class>,
loads the library DllPath names and asks its DllGetActivationFactory; the
stand-in registered there records each toast shown (the notifier's identity
and the document's XML) as a line of JSON in a file of this helper's.

    desktop.report_windows_10("tessmaren.exe")     # the toast document depends on it
    with ToastPlatform(desktop) as toasts:          # desktop: wine_checks.WineDesktop
        program = desktop.start("wine", exe, env=dict(desktop.env, **toasts.env()))
        ...
        toasts.shown()     # [{"identity": ..., "xml": ...}, ...] in the order shown

toasts.env(fail="show") makes that step fail instead (toast_standin.h lists
the steps). The classes are unregistered again on close.
"""

import json
import os
import tempfile

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
BUILD = os.environ.get("TESSMAREN_WINDOWS_BUILD", os.path.join(ROOT, "build-windows"))
STANDIN = os.path.join(BUILD, "tests", "windows", "toast_standin.dll")

CLASSES = (
    "Windows.Data.Xml.Dom.XmlDocument",
    "Windows.UI.Notifications.ToastNotification",
    "Windows.UI.Notifications.ToastNotificationManager",
)
CLASS_KEY = r"HKEY_LOCAL_MACHINE\Software\Microsoft\WindowsRuntime\ActivatableClassId"


def windows_path(path):
    """The path as a Wine program sees it, through the Z: drive onto /."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def _reg_string(text):
    return '"%s"' % text.replace("\\", "\\\\").replace('"', '\\"')


class ToastPlatform:
    def __init__(self, desktop, standin=STANDIN):
        if not os.path.isfile(standin):
            raise FileNotFoundError(standin + " (build-windows.sh --tests builds it)")
        self.desktop = desktop
        self.directory = tempfile.TemporaryDirectory(prefix="tessmaren-toasts-")
        self.record = os.path.join(self.directory.name, "toasts.jsonl")
        # In-process (ActivationType 0), any apartment (Threading 0), as a
        # system class is registered.
        lines = ["Windows Registry Editor Version 5.00", ""]
        for name in CLASSES:
            lines += ["[%s\\%s]" % (CLASS_KEY, name),
                      '"DllPath"=' + _reg_string(windows_path(standin)),
                      '"ActivationType"=dword:00000000',
                      '"Threading"=dword:00000000', ""]
        self._import(lines)

    def _import(self, lines):
        reg = os.path.join(self.directory.name, "classes.reg")
        with open(reg, "w", encoding="utf-8", newline="\r\n") as f:
            f.write("\n".join(lines) + "\n")
        self.desktop.wine("wine", "reg", "import", reg, timeout=120)

    def env(self, fail=None):
        """The variables a Wine program needs to show toasts through the stand-in."""
        env = {"TESSMAREN_TOAST_RECORD": windows_path(self.record)}
        if fail:
            env["TESSMAREN_TOAST_FAIL"] = fail
        return env

    def shown(self):
        """The toasts shown so far, in order."""
        if not os.path.exists(self.record):
            return []
        with open(self.record, encoding="utf-8") as f:
            return [json.loads(line) for line in f if line.strip()]

    def clear(self):
        if os.path.exists(self.record):
            os.remove(self.record)

    def close(self):
        try:
            self._import(["Windows Registry Editor Version 5.00", ""] +
                         ["[-%s\\%s]" % (CLASS_KEY, name) for name in CLASSES])
        finally:
            self.directory.cleanup()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
