"""The Debian package as a Debian user gets it: `make package` for the test
server, what the .deb holds and declares, lintian, and the package installed
with apt into a fresh Debian root, started there under the start-up end-to-end
test, and removed again.

Environment: TESSMAREN_SOURCE_DIR (the sources), TESSMAREN_TEST_URL (the base
URL the package is built for, the end-to-end tests' server)."""

import functools
import glob
import os
import re
import subprocess
import sys
import tempfile
import unittest

SOURCE = os.environ.get("TESSMAREN_SOURCE_DIR") or os.path.abspath(
    os.path.join(os.path.dirname(__file__), "..", ".."))
TEST_URL = os.environ.get("TESSMAREN_TEST_URL", "http://127.0.0.1:18474/")
BUILD = os.path.join(SOURCE, "build-package")
IDENT = "com.tessmaren.runtime"
SUDO = [] if os.geteuid() == 0 else ["sudo"]

# What the package installs, and nothing else (directories aside).
FILES = {
    "usr/bin/tessmaren": 0o755,
    f"usr/share/applications/{IDENT}.desktop": 0o644,
    f"usr/share/icons/hicolor/32x32/apps/{IDENT}.png": 0o644,
    f"usr/share/icons/hicolor/128x128/apps/{IDENT}.png": 0o644,
    f"usr/share/icons/hicolor/256x256/apps/{IDENT}.png": 0o644,
    f"usr/share/icons/hicolor/scalable/apps/{IDENT}.svg": 0o644,
    f"usr/share/metainfo/{IDENT}.metainfo.xml": 0o644,
    "usr/share/man/man1/tessmaren.1.gz": 0o644,
    "usr/share/doc/tessmaren/copyright": 0o644,
    "usr/share/doc/tessmaren/changelog.gz": 0o644,
}
# Libraries the program links, whose packages must be computed dependencies.
LIBRARY_PACKAGES = ["libgtk-3-0", "libwebkit2gtk-4.1-0", "libdbusmenu-glib4", "libwayland-client0",
                    "libbrotli1", "libc6", "libstdc++6"]
# The start-up end-to-end cases run against the installed program.
STARTUP_TESTS = ["test_startup.MainWindowAtStart", "test_startup.HistoryAfterRedirect",
                 "test_startup.ArgumentsAreIgnored",
                 "test_startup.FatalStartupFailures.test_no_display_ends_with_status_101_and_one_line"]


def run(args, **kw):
    done = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, **kw)
    if done.returncode != 0:
        raise AssertionError(f"{' '.join(args)} failed ({done.returncode}):\n{done.stdout}")
    return done.stdout


def project_version():
    with open(os.path.join(SOURCE, "CMakeLists.txt")) as f:
        found = re.search(r"project\(tessmaren\s+VERSION\s+([0-9.]+)", f.read())
    assert found, "no project version in CMakeLists.txt"
    return found.group(1)


@functools.cache
def build_package():
    """`make package` for the test server, once; returns the .deb's path."""
    run(["make", "-s", "package", f"SCADA_URL={TEST_URL}"], cwd=SOURCE, timeout=3000)
    debs = glob.glob(os.path.join(BUILD, "tessmaren_*.deb"))
    assert len(debs) == 1, debs
    return debs[0]


def debian_sources():
    """This machine's Debian main repositories, as lines for mmdebstrap."""
    out = run(["apt-get", "indextargets", "--format", "$(REPO_URI) $(RELEASE) $(COMPONENT)",
               "Identifier: Packages"])
    lines = sorted({f"deb {line}" for line in out.splitlines() if line.endswith(" main")})
    assert lines, "apt knows no Debian main repository"
    return lines


class DebianPackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.deb = build_package()
        cls.tmp = tempfile.TemporaryDirectory(prefix="tessmaren-deb-")
        cls.addClassCleanup(cls.tmp.cleanup)
        cls.tree = os.path.join(cls.tmp.name, "tree")
        run(["dpkg-deb", "-x", cls.deb, cls.tree])
        cls.fields = {}
        for field in ("Package", "Version", "Architecture", "Depends", "Description"):
            cls.fields[field] = run(["dpkg-deb", "-f", cls.deb, field]).strip()

    def test_name_version_and_architecture(self):
        arch = run(["dpkg", "--print-architecture"]).strip()
        version = project_version()
        self.assertEqual(self.fields["Package"], "tessmaren")
        self.assertEqual(self.fields["Version"], version)
        self.assertEqual(self.fields["Architecture"], arch)
        self.assertEqual(os.path.basename(self.deb), f"tessmaren_{version}_{arch}.deb")
        self.assertIn(TEST_URL, self.fields["Description"], "the description names the server")

    def test_files_and_modes(self):
        found = {}
        for top, _, names in os.walk(self.tree):
            for name in names:
                path = os.path.join(top, name)
                found[os.path.relpath(path, self.tree)] = os.stat(path).st_mode & 0o7777
        self.assertEqual(found, FILES)
        listing = run(["dpkg-deb", "-c", self.deb])
        self.assertNotRegex(listing, r"^\S+ (?!root/root)", "every file belongs to root")

    def test_program_is_stripped_and_hardened(self):
        program = os.path.join(self.tree, "usr/bin/tessmaren")
        sections = run(["readelf", "-S", "-W", program])
        for unwanted in (".symtab", ".debug_info", ".debug_line", ".comment"):
            self.assertNotIn(f" {unwanted} ", sections)
        dynamic = run(["readelf", "-d", "-W", program])
        self.assertRegex(dynamic, r"FLAGS.*BIND_NOW", "hardened: bind now")

    def test_library_dependencies_are_computed(self):
        depends = [d.strip() for d in self.fields["Depends"].split(",")]
        names = [re.match(r"[a-z0-9.+-]+", d).group(0) for d in depends]
        for package in LIBRARY_PACKAGES:
            with self.subTest(package):
                self.assertIn(package, names)
        # dpkg-shlibdeps gives the lowest versions of the symbols the program uses.
        self.assertTrue(any(re.fullmatch(r"libgtk-3-0 \(>= [0-9.]+\)", d) for d in depends),
                        depends)

    def test_desktop_entry_and_metainfo_validate_and_agree(self):
        desktop = os.path.join(self.tree, f"usr/share/applications/{IDENT}.desktop")
        metainfo = os.path.join(self.tree, f"usr/share/metainfo/{IDENT}.metainfo.xml")
        run(["desktop-file-validate", desktop])
        run(["appstreamcli", "validate", "--no-net", "--pedantic", metainfo])
        with open(desktop) as f:
            entry = dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line)
        self.assertEqual(entry["Exec"], "tessmaren")
        self.assertEqual(entry["Icon"], IDENT)
        with open(metainfo) as f:
            meta = f.read()
        self.assertIn(f"<id>{IDENT}</id>", meta)
        self.assertIn(f'<launchable type="desktop-id">{IDENT}.desktop</launchable>', meta)
        self.assertRegex(meta, rf'<release version="{re.escape(project_version())}" '
                               r'date="\d{4}-\d{2}-\d{2}"/>')

    def test_lintian_reports_no_errors(self):
        done = subprocess.run(["lintian", "--fail-on", "error", self.deb], stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, text=True)
        errors = [line for line in done.stdout.splitlines() if line.startswith("E:")]
        self.assertEqual(errors, [])
        self.assertEqual(done.returncode, 0, done.stdout)


class InstalledInAFreshRoot(unittest.TestCase):
    """apt installs the package into a fresh Debian root (mmdebstrap), the start-up
    end-to-end cases run the installed /usr/bin/tessmaren there (with this machine's
    /tmp, /dev, /proc and /sys for the test desktop), and apt removes it again.
    The steps run in the order of their names."""

    @classmethod
    def setUpClass(cls):
        cls.deb = build_package()
        cls.tmp = tempfile.mkdtemp(prefix="tessmaren-deb-root-")
        cls.addClassCleanup(lambda: subprocess.run([*SUDO, "rm", "-rf", "--one-file-system",
                                                    cls.tmp]))
        cls.root = os.path.join(cls.tmp, "root")
        name = os.path.basename(cls.deb)
        run([*SUDO, "mmdebstrap", "--quiet", "--variant=apt",
             f"--customize-hook=copy-in {cls.deb} /tmp",
             "--customize-hook=chroot \"$1\" env DEBIAN_FRONTEND=noninteractive "
             f"apt-get install -y --no-install-recommends /tmp/{name}",
             f"--customize-hook=rm \"$1\"/tmp/{name}",
             "bookworm", cls.root, *debian_sources()], timeout=3000)
        cls.installed = cls.in_root("dpkg-query", "-L", "tessmaren").split()
        cls.wrapper = os.path.join(cls.tmp, "tessmaren-in-root")
        # The test desktop lives in the temporary folder, which may be elsewhere than /tmp.
        lent = " ".join(sorted({"/dev", "/proc", "/sys", "/tmp", tempfile.gettempdir()}))
        with open(cls.wrapper, "w") as f:
            f.write(f"""#!/bin/sh
# The installed program in the fresh root, in a mount namespace of its own
# that lends it this machine's /dev, /proc, /sys and temporary folders (X and
# D-Bus sockets, the test desktop's home); the mounts end with the program.
exec {' '.join(SUDO)} unshare --mount --propagation private /bin/sh -c '
  for d in {lent}; do
    mkdir -p "{cls.root}$d" && mount --rbind "$d" "{cls.root}$d" || exit 125
  done
  exec chroot --userspec={os.getuid()}:{os.getgid()} "{cls.root}" /usr/bin/tessmaren "$@"
' tessmaren "$@"
""")
        os.chmod(cls.wrapper, 0o755)

    @classmethod
    def in_root(cls, *args, check=True):
        command = [*SUDO, "chroot", cls.root, *args]
        if check:
            return run(command)
        return subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)

    def test_1_every_library_resolves_in_the_fresh_root(self):
        out = self.in_root("ldd", "/usr/bin/tessmaren")
        self.assertNotIn("not found", out)
        for path in FILES:
            self.assertIn(f"/{path}", self.installed)

    def test_2_installed_program_passes_the_startup_tests(self):
        env = dict(os.environ, TESSMAREN_BIN=self.wrapper, TESSMAREN_TEST_URL=TEST_URL)
        for name in ("TESSMAREN_PLAIN_BIN", "TESSMAREN_ASAN_BIN"):
            env.pop(name, None)
        done = subprocess.run([sys.executable, "-m", "unittest", "-v", *STARTUP_TESTS],
                              cwd=os.path.join(SOURCE, "tests", "e2e"), env=env,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                              timeout=900)
        self.assertEqual(done.returncode, 0, done.stdout)
        self.assertRegex(done.stdout, r"Ran [1-9]\d* tests")
        self.assertNotIn("skipped", done.stdout)

    def test_3_removing_leaves_nothing_behind(self):
        self.in_root("env", "DEBIAN_FRONTEND=noninteractive", "apt-get", "purge", "-y", "tessmaren")
        status = self.in_root("dpkg-query", "-W", "tessmaren", check=False)
        self.assertNotEqual(status.returncode, 0, status.stdout)
        ours = [p for p in self.installed
                if p.startswith(("/usr/bin/", "/usr/share/doc/tessmaren"))
                or IDENT in p or p.endswith("tessmaren.1.gz")]
        self.assertGreaterEqual(len(ours), len(FILES))
        left = [p for p in ours if os.path.lexists(self.root + p)]
        self.assertEqual(left, [])


if __name__ == "__main__":
    unittest.main()
