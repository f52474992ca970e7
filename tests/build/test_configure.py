"""What a build is built for: a host or URL given to `make run` or to a plain
configure always wins over what an earlier configure of the same folder cached,
make run's demo build keeps to a folder of its own, and a configure says in one
line which base URL it built for.

Configure only, in copies of the sources under a temporary folder; each case
reads the base URL back from the generated settings/build_config.h."""

import os
import re
import shutil
import subprocess
import tempfile
import unittest

SOURCE = os.environ.get("TESSMAREN_SOURCE_DIR") or os.path.abspath(
    os.path.join(os.path.dirname(__file__), "..", ".."))
DEMO_URL = "http://127.0.0.1:8474/"


def copy_sources(dest):
    """The source tree without its build folders and history."""
    def ignore(directory, names):
        if os.path.abspath(directory) != os.path.abspath(SOURCE):
            return ["__pycache__"] if "__pycache__" in names else []
        return [n for n in names if n.startswith("build") or n == ".git"]
    shutil.copytree(SOURCE, dest, ignore=ignore)


def built_for(build_dir):
    """The base URL compiled into a configured build folder."""
    with open(os.path.join(build_dir, "generated", "settings", "build_config.h")) as f:
        found = re.search(r'scada_base_url = "([^"]*)"', f.read())
    assert found, f"no scada_base_url in {build_dir}"
    return found.group(1)


def run(args, cwd):
    done = subprocess.run(args, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          text=True, timeout=300)
    if done.returncode != 0:
        raise AssertionError(f"{' '.join(args)} failed ({done.returncode}):\n{done.stdout}")
    return done.stdout


def status_lines(output):
    return [line for line in output.splitlines() if "SCADA base URL:" in line]


class Configures(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory(prefix="tessmaren-configure-")
        cls.addClassCleanup(cls.tmp.cleanup)
        cls.src = os.path.join(cls.tmp.name, "src")
        copy_sources(cls.src)

    def configure(self, build, *definitions):
        args = ["cmake", "-S", self.src, "-B", build, "-G", "Ninja"]
        args += [f"-D{d}" for d in definitions]
        return run(args, self.src)

    def test_make_run_then_the_readme_plain_build_for_a_host(self):
        out = run(["make", "-s", "run-configure"], self.src)
        self.assertEqual(built_for(os.path.join(self.src, "build-demo")), DEMO_URL)
        self.assertFalse(os.path.exists(os.path.join(self.src, "build")),
                         "the demo build keeps out of build/")
        self.assertEqual(status_lines(out), [f"-- SCADA base URL: {DEMO_URL} (TESSMAREN_SCADA_URL)"])

        build = os.path.join(self.src, "build")
        steps = [
            # (how, command, base URL built for)
            ("README plain build for a host",
             ["cmake", "--preset", "default", "-DTESSMAREN_SCADA_HOST=scada.plant.example"],
             "https://scada.plant.example:474/"),
            ("make run with a URL", ["make", "-s", "run-configure",
                                     "SCADA_URL=http://127.0.0.1:9001/"], "http://127.0.0.1:9001/"),
            ("make run with a host after a URL",
             ["make", "-s", "run-configure", "SCADA_HOST=other.plant.example"],
             "https://other.plant.example:474/"),
            ("make run with a URL after a host",
             ["make", "-s", "run-configure", "SCADA_URL=http://127.0.0.1:9002/"],
             "http://127.0.0.1:9002/"),
            ("README plain build for a host after make run with a URL",
             ["cmake", "--preset", "default", "-DTESSMAREN_SCADA_HOST=third.plant.example"],
             "https://third.plant.example:474/"),
        ]
        for how, command, expected in steps:
            with self.subTest(how):
                out = run(command, self.src)
                self.assertEqual(built_for(build), expected)
                self.assertEqual(len(status_lines(out)), 1, out)
                self.assertIn(expected, status_lines(out)[0])
        self.assertEqual(built_for(os.path.join(self.src, "build-demo")), DEMO_URL,
                         "the demo folder is left as it was")

    def test_one_folder_configured_again_and_again(self):
        build = os.path.join(self.tmp.name, "one-folder")
        steps = [
            # (given this time, base URL built for, what the status line says it came from)
            ([], "https://localhost:474/", "the default"),
            (["TESSMAREN_SCADA_URL=http://127.0.0.1:18474/"], "http://127.0.0.1:18474/",
             "TESSMAREN_SCADA_URL"),
            ([], "http://127.0.0.1:18474/", "TESSMAREN_SCADA_URL"),
            (["TESSMAREN_SCADA_HOST=a.plant.example"], "https://a.plant.example:474/",
             "TESSMAREN_SCADA_HOST"),
            ([], "https://a.plant.example:474/", "TESSMAREN_SCADA_HOST"),
            (["TESSMAREN_SCADA_HOST=b.plant.example", "TESSMAREN_SCADA_URL=http://127.0.0.1:9003/"],
             "http://127.0.0.1:9003/", "TESSMAREN_SCADA_URL"),
            (["TESSMAREN_SCADA_URL=http://127.0.0.1:9004/"], "http://127.0.0.1:9004/",
             "TESSMAREN_SCADA_URL"),
            (["TESSMAREN_SCADA_HOST=c.plant.example"], "https://c.plant.example:474/",
             "TESSMAREN_SCADA_HOST"),
            (["TESSMAREN_SCADA_HOST=localhost"], "https://localhost:474/", "the default"),
        ]
        for given, expected, source in steps:
            with self.subTest(given=given):
                out = self.configure(build, *given)
                self.assertEqual(built_for(build), expected)
                lines = status_lines(out)
                self.assertEqual(len(lines), 1, out)
                self.assertTrue(lines[0].startswith(f"-- SCADA base URL: {expected} ({source}"),
                                lines[0])


if __name__ == "__main__":
    unittest.main()
