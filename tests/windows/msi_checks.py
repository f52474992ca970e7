"""The Windows installer under Wine, as plant IT uses it: a silent install, what it
leaves where, the installed program, upgrades, and a silent uninstall that takes
everything back.

    python3 -m unittest -v msi_checks      (TESSMAREN_WINDOWS_BUILD: the build directory)

Runs in a Wine prefix of its own (wineprefix-msi/ in the build directory), made anew
for each run. Two things Wine 8's installer does differently from Windows: it does
not apply the MsiShortcutProperty table (it has no code for it), so the shortcut's
AppUserModelID is checked in the package's table, where Windows Installer reads it,
and the rest of the shortcut in the .lnk file; and it resolves ProgramMenuFolder to
the user's Start menu even in a per-machine install (ALLUSERS=1), where Windows takes
the all-users one, so the shortcuts are looked for where the installer's log says
ProgramMenuFolder and StartupFolder are.
"""

import glob
import json
import re
import os
import shutil
import struct
import subprocess
import tempfile
import unittest

from wine_checks import BUILD, DOWNLOAD_URL, ROOT, WineDesktop

IDENT = "com.tessmaren.runtime"
APP_DIR = ("drive_c", "Program Files", "Tessmaren")
IDENTITY_KEY = rf"HKLM\Software\Classes\AppUserModelId\{IDENT}"
with open(os.path.join(ROOT, "src", "shell", "win32", "toast_activator.h")) as header:
    CLSID = re.search(r'toast_activator_clsid_text\s*=\s*L"(\{[0-9A-F-]{36}\})"', header.read()).group(1)
LOCAL_SERVER_KEY = rf"HKLM\Software\Classes\CLSID\{CLSID}\LocalServer32"
AUTOSTART_KEY = r"HKLM\Software\Tessmaren"
INSTALLED_EXE = r"c:\program files\tessmaren\tessmaren.exe"
UNINSTALL_KEY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall"
NOTICE = ("Tessmaren is installed, but it needs the Microsoft Edge WebView2 Runtime, which is not "
          f"installed on this computer. Download it from {DOWNLOAD_URL}")


def msi_table(msi, table):
    """Rows of one table of an MSI file, as dicts (msitools' msiinfo)."""
    out = subprocess.run(["msiinfo", "export", msi, table], check=True, stdout=subprocess.PIPE,
                         text=True).stdout.splitlines()
    columns = out[0].split("\t")
    return [dict(zip(columns, line.split("\t"))) for line in out[3:]]


def msi_property(msi, name):
    return next(r["Value"] for r in msi_table(msi, "Property") if r["Property"] == name)


def pack(exe, version, dest):
    """The installer of another build: scripts/build-msi.sh packs the given program
    as the given version (with a product code of its own)."""
    subprocess.run(["bash", os.path.join(ROOT, "scripts", "build-msi.sh"), "--pack-only", exe, version,
                    dest], check=True, stdout=subprocess.DEVNULL)
    return msi_property(dest, "ProductCode").upper()


def shortcut_target(path):
    """The local target path of a shell link (.lnk), from its LinkInfo."""
    with open(path, "rb") as f:
        data = f.read()
    assert struct.unpack_from("<I", data, 0)[0] == 0x4C, "not a shell link"
    flags = struct.unpack_from("<I", data, 20)[0]
    offset = 0x4C
    if flags & 0x1:  # HasLinkTargetIDList
        offset += 2 + struct.unpack_from("<H", data, offset)[0]
    assert flags & 0x2, "the link has no LinkInfo"
    base = struct.unpack_from("<I", data, offset + 16)[0]
    start = offset + base
    return data[start:data.index(b"\0", start)].decode("mbcs" if os.name == "nt" else "latin-1")


class Installer(unittest.TestCase):
    """The steps run in the order of their names, on one Wine prefix."""

    @classmethod
    def setUpClass(cls):
        msis = glob.glob(os.path.join(BUILD, "tessmaren-*-x64.msi"))
        assert len(msis) == 1, f"one installer expected in {BUILD}: {msis}"
        cls.msi = msis[0]
        cls.version = msi_property(cls.msi, "ProductVersion")
        cls.product = msi_property(cls.msi, "ProductCode")
        prefix = os.path.join(BUILD, "wineprefix-msi")
        shutil.rmtree(prefix, ignore_errors=True)
        cls.desktop = WineDesktop(prefix)
        cls.addClassCleanup(cls.desktop.close)
        cls.tmp = tempfile.TemporaryDirectory(prefix="tessmaren-msi-")
        cls.addClassCleanup(cls.tmp.cleanup)
        cls.before = cls.snapshot()

    @classmethod
    def path(cls, *parts):
        return os.path.join(cls.desktop.prefix, *parts)

    @classmethod
    def snapshot(cls):
        """Files under drive_c outside the Windows folder and the temporary folders."""
        found = set()
        top = cls.path("drive_c")
        for directory, dirs, files in os.walk(top):
            rel = os.path.relpath(directory, top)
            if rel == "windows" or rel.startswith("windows" + os.sep) or os.sep + "Temp" in os.sep + rel:
                dirs[:] = []
                continue
            found.update(os.path.join(rel, n) for n in files + dirs)
        return found

    def msiexec(self, *args):
        log = os.path.join(self.tmp.name, f"msiexec-{len(os.listdir(self.tmp.name))}.log")
        done = self.desktop.wine("wine", "msiexec", *args, "/qn", "/l*v", log, timeout=300, check=False)
        data = b""
        if os.path.exists(log):
            with open(log, "rb") as f:
                data = f.read()
        return done.returncode, data.decode("utf-16" if data[:2] == b"\xff\xfe" else "utf-8", "replace")

    def reg_query(self, key):
        done = self.desktop.wine("wine", "reg", "query", key, timeout=120, check=False,
                                 stdout=subprocess.PIPE, text=True)
        values = {}
        for line in done.stdout.splitlines():
            parts = line.strip().split(None, 2)
            if len(parts) == 3 and parts[1].startswith("REG_"):
                values[parts[0]] = parts[2]
        return done.returncode, values

    def folder(self, log, name):
        """Where the installer's log says a folder property is, in the prefix."""
        found = re.search(rf"Property\(S\): {name} = (.*?)\\?$", log, re.M)
        self.assertTrue(found, f"the log names {name}")
        drive, _, rest = found.group(1).partition(":\\")
        return self.path(f"drive_{drive.lower()}", *rest.split("\\"))

    def installed_products(self):
        """Product codes registered under Uninstall whose display name is Tessmaren."""
        done = self.desktop.wine("wine", "reg", "query", UNINSTALL_KEY, timeout=120, check=False,
                                 stdout=subprocess.PIPE, text=True)
        products = []
        for line in done.stdout.splitlines():
            key = line.strip()
            parent, _, name = key.rpartition("\\")
            if parent.lower().endswith("\\uninstall") and name.startswith("{"):
                if self.reg_query(key)[1].get("DisplayName") == "Tessmaren":
                    products.append(name.upper())
        return products

    def test_0_package_tables(self):
        self.assertEqual(msi_property(self.msi, "ALLUSERS"), "1", "a per-machine package")
        # Both shortcuts carry the identity and the toast activator (Windows keeps a toast
        # in the notification centre only then); Wine does not apply these rows.
        self.assertCountEqual(
            [(r["Shortcut_"], r["PropertyKey"], r["PropVariantValue"])
             for r in msi_table(self.msi, "MsiShortcutProperty")],
            [(shortcut, key, value) for shortcut in ("StartMenuShortcut", "StartupShortcut")
             for key, value in (("System.AppUserModel.ID", IDENT),
                                ("System.AppUserModel.ToastActivatorCLSID", CLSID))])
        components = {r["Component"]: r for r in msi_table(self.msi, "Component")}
        conditions = {r["Shortcut"]: components[r["Component_"]]["Condition"]
                      for r in msi_table(self.msi, "Shortcut")}
        self.assertEqual(conditions, {"StartMenuShortcut": "", "StartupShortcut": 'AUTOSTART = "1"'})
        self.assertIn("AUTOSTART", msi_property(self.msi, "SecureCustomProperties").split(";"))
        upgrade = {r["ActionProperty"]: r for r in msi_table(self.msi, "Upgrade")}
        self.assertEqual(upgrade["WIX_UPGRADE_DETECTED"]["VersionMax"], self.version)
        self.assertTrue(int(upgrade["WIX_UPGRADE_DETECTED"]["Attributes"]) & 0x200,
                        "a build of the same version replaces the installed one")

    def test_1_silent_install_says_the_runtime_is_missing(self):
        status, log = self.msiexec("/i", self.msi)
        self.assertEqual(status, 0, log[-3000:])
        self.assertIn(NOTICE, log, "Wine has no WebView2 runtime: the log says so")
        self.assertEqual(self.installed_products(), [self.product.upper()])
        self.assertIn("Property(S): ALLUSERS = 1", log, "a per-machine install")
        type(self).shortcut = os.path.join(self.folder(log, "ProgramMenuFolder"), "Tessmaren.lnk")
        type(self).startup = os.path.join(self.folder(log, "StartupFolder"), "Tessmaren.lnk")
        self.assertFalse(os.path.exists(self.startup), "without AUTOSTART=1 nothing starts by itself")

    def test_2_files_shortcut_and_identity(self):
        app = self.path(*APP_DIR)
        self.assertEqual(sorted(os.listdir(app)), ["tessmaren.exe", "tessmaren.png"])
        with open(os.path.join(app, "tessmaren.exe"), "rb") as a, \
                open(os.path.join(BUILD, "tessmaren.exe"), "rb") as b:
            self.assertTrue(a.read() == b.read(), "the installed program is the build's")
        self.assertEqual(shortcut_target(self.shortcut).lower(), INSTALLED_EXE)
        status, values = self.reg_query(IDENTITY_KEY)
        self.assertEqual(status, 0)
        self.assertEqual(values, {"DisplayName": "Tessmaren",
                                  "IconUri": r"C:\Program Files\Tessmaren\tessmaren.png",
                                  "CustomActivator": CLSID})
        # The quoted path: Windows starts the program for a kept toast clicked while it
        # is not running.
        self.assertEqual(self.reg_query(LOCAL_SERVER_KEY),
                         (0, {"(Default)": r'"C:\Program Files\Tessmaren\tessmaren.exe"'}))

    def test_3_installed_program_starts(self):
        """Without a web view runtime: the missing-runtime dialog, then 101."""
        program = self.desktop.start("wine", self.path(*APP_DIR, "tessmaren.exe"),
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: program.poll() is None and program.kill())
        probe = self.desktop.probe_window("Error", 60000, "OK")
        self.assertEqual(probe.returncode, 0, probe.stderr)
        texts = [c["text"] for c in json.loads(probe.stdout)["children"] if c["visible"]]
        self.assertIn("Could not find the WebView2 Runtime.", "\n".join(texts))
        self.assertEqual(program.wait(timeout=60), 101)

    def test_4_upgrades_replace_the_installed_copy(self):
        installed = self.path(*APP_DIR, "tessmaren.exe")
        # Another build of the same version (for another server, say) replaces this one,
        # its program included, though the file's version is the same.
        other_exe = os.path.join(self.tmp.name, "tessmaren.exe")
        with open(os.path.join(BUILD, "tessmaren.exe"), "rb") as f:
            other = f.read() + b"another build"
        with open(other_exe, "wb") as f:
            f.write(other)
        rebuild = type(self).rebuild = os.path.join(self.tmp.name, "rebuild.msi")
        rebuilt = pack(other_exe, self.version, rebuild)
        status, log = self.msiexec("/i", rebuild)
        self.assertEqual(status, 0, log[-3000:])
        self.assertEqual(self.installed_products(), [rebuilt])
        with open(installed, "rb") as f:
            self.assertTrue(f.read() == other, "the other build's program is installed")
        # An older version is refused while a newer one is installed.
        older = os.path.join(self.tmp.name, "older.msi")
        older_product = pack(os.path.join(BUILD, "tessmaren.exe"), "0.0.1", older)
        status, _ = self.msiexec("/i", older)
        self.assertNotEqual(status, 0)
        self.assertEqual(self.installed_products(), [rebuilt])
        # From an older version up: the older one goes.
        status, log = self.msiexec("/x", rebuild)
        self.assertEqual(status, 0, log[-3000:])
        status, log = self.msiexec("/i", older)
        self.assertEqual(status, 0, log[-3000:])
        self.assertEqual(self.installed_products(), [older_product])
        status, log = self.msiexec("/i", self.msi)
        self.assertEqual(status, 0, log[-3000:])
        self.assertEqual(self.installed_products(), [self.product.upper()])
        with open(installed, "rb") as a, open(os.path.join(BUILD, "tessmaren.exe"), "rb") as b:
            self.assertTrue(a.read() == b.read(), "this build's program is installed")

    def test_5_autostart(self):
        """AUTOSTART=1 adds the Startup shortcut; an upgrade without AUTOSTART keeps the
        installed choice, one with AUTOSTART=0 takes it away (the two builds of the same
        version replace each other)."""
        for msi, args, starts in [(self.rebuild, ["AUTOSTART=1"], True),
                                  (self.msi, [], True),
                                  (self.rebuild, ["AUTOSTART=0"], False),
                                  (self.msi, ["AUTOSTART=1"], True)]:
            with self.subTest(msi=os.path.basename(msi), args=args):
                status, log = self.msiexec("/i", msi, *args)
                self.assertEqual(status, 0, log[-3000:])
                # Made by this install, not left over from the one it replaced (Wine's
                # removal of a replaced product can leave the file behind).
                self.assertEqual("Shortcut: StartupShortcut" in log, starts)
                self.assertEqual(os.path.exists(self.startup), starts)
                if starts:
                    self.assertEqual(shortcut_target(self.startup).lower(), INSTALLED_EXE)
        self.assertEqual(self.installed_products(), [self.product.upper()])

    def test_6_silent_uninstall_takes_everything_back(self):
        status, log = self.msiexec("/x", self.msi)
        self.assertEqual(status, 0, log[-3000:])
        self.assertEqual(self.installed_products(), [])
        self.assertFalse(os.path.exists(self.path(*APP_DIR)))
        self.assertFalse(os.path.exists(self.shortcut))
        self.assertFalse(os.path.exists(self.startup), "the Startup shortcut is removed")
        for key in (IDENTITY_KEY, LOCAL_SERVER_KEY, AUTOSTART_KEY):
            self.assertNotEqual(self.reg_query(key)[0], 0, f"{key} is left behind")
        self.assertEqual(self.snapshot() - self.before, set(), "files the installer left behind")


if __name__ == "__main__":
    unittest.main()
