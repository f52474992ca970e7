"""The program under Wine and Xvfb with the stand-in web view runtime installed.

    python3 -m unittest -v standin_checks

The stand-in (standin_runtime/, built with the Windows test programs) is
installed into a Wine prefix of its own (wineprefix-standin/ in the build
directory) as the installed runtime is found, with no WebView2Loader.dll
beside the program; the test plays the page's server through it, and the page
itself runs in node (standin_page.mjs) with the scripts the program injected.
Two cases take other ways: no runtime registered, the stand-in loader
(loader_standin.cpp, WebView2Loader.dll) beside a copy of the program; and no
runtime registered, the stand-in laid out as a Fixed Version folder named only
by WEBVIEW2_BROWSER_EXECUTABLE_FOLDER.
TESSMAREN_WINDOWS_BUILD names the build directory (default build-windows).
"""

import base64
import json
import os
import re
import shutil
import subprocess
import tempfile
import time
import unittest
import sys
import urllib.parse

import standin
import trusted_server
from toast_platform import ToastPlatform, windows_path
from wine_checks import BUILD, ROOT, WineDesktop

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(1, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "e2e"))
import program_constants  # noqa: E402
from bridge_cases import DENIED, PAGE_HELPERS, REJECTED, invoke_code, not_allowed, resolved_null  # noqa: E402
from procs import wait_until  # noqa: E402

CONTENT = "http://tessmaren.localhost/"
CERTIFICATE_IS_INVALID = 5
CERTIFICATE_ACTION_CANCEL = 1
CONNECTION_ABORTED = 9
CANNOT_CONNECT = 12
PERMISSION_DENY = 2
OPERATION_CANCELED = 14
# ProcessFailed kinds.
BROWSER_PROCESS_EXITED = 0
RENDER_PROCESS_EXITED = 1
RENDER_PROCESS_UNRESPONSIVE = 2
# The trivial script the shell probes the page with, now and then.
PROBE_SCRIPT = "0"
FULLSCREEN_NOTICE = "Full screen \u2014 press Esc to leave"
# How long the page may stay unresponsive before it gets a new web view (the shell's rule), in s.
GRACE_PERIOD = 30
# The shell's pauses, in s: the summary of held notifications comes once none has come for
# SUMMARY_PAUSE; without gestures to tell clicks apart the browser opens at most once per
# BROWSER_GAP; a dead page is reloaded RELOAD_DELAY after its first death.
SUMMARY_PAUSE = program_constants.seconds("shell/core/notification_pace.h", "pause")
BROWSER_GAP = program_constants.seconds("shell/core/trust.h", "gap_without_gestures")
RELOAD_DELAY = program_constants.seconds("shell/core/crash_recovery.h", "first_delay")
RUNTIME_ID = "com.tessmaren.runtime"
# The program's toast activator class, as its header defines it.
with open(os.path.join(ROOT, "src", "shell", "win32", "toast_activator.h"), encoding="utf-8") as _header:
    TOAST_ACTIVATOR = re.search(r'toast_activator_clsid_text =\s*L"(\{[0-9A-F-]+\})"',
                                _header.read()).group(1)
POWERSHELL = "{1AC14E77-02E7-4E5D-B744-2EB1AE5198B7}\\WindowsPowerShell\\v1.0\\powershell.exe"
# The tray icon's hidden window and the callback message the shell sends it (WM_APP + 1).
TRAY_WINDOW_CLASS = "TessmarenTrayOwner"
TRAY_CALLBACK = 0x8000 + 1
STANDIN_LIBRARY = os.path.join(BUILD, "tests", "windows", "standin_runtime", "EmbeddedBrowserWebView.dll")
# The environment's options as the runtime reads them: media with sound may
# start without a click or key (the alarm after a reload), the operator's
# language, the rest the engine's defaults; the oldest runtime with the
# interfaces the program uses.
# The program runs under a locale of the test's choosing; Wine gives the program the UI
# language of it, which the program hands the engine as a tag. German where this machine has
# that locale, else the C locale's American English.
def _locale_and_language():
    listed = subprocess.run(["locale", "-a"], stdout=subprocess.PIPE, text=True, check=False).stdout
    if "de_DE.utf8" in listed.split():
        return "de_DE.UTF-8", "de-DE"
    return "C", "en-US"


PROGRAM_LOCALE, PAGE_LANGUAGE = _locale_and_language()
# A page the engine takes for hidden (minimised) keeps its timers going.
ENVIRONMENT_OPTIONS = {"additional_browser_arguments":
                       "--disable-background-timer-throttling --disable-features=IntensiveWakeUpThrottling"
                       " --autoplay-policy=no-user-gesture-required",
                       "language": PAGE_LANGUAGE, "target_compatible_browser_version": "101.0.1245.22",
                       "allow_single_sign_on": False}
LOADER_LIBRARY = os.path.join(BUILD, "tests", "windows", "loader_standin", "WebView2Loader.dll")


def scada_url():
    """The base URL the Windows build was configured for, as its configure step printed it."""
    with open(os.path.join(BUILD, "configure.log"), encoding="utf-8") as f:
        return re.search(r"SCADA base URL: (\S+)", f.read()).group(1)


def probe(desktop, title, timeout_ms, *more):
    """window_probe.exe for a top-level window of tessmaren.exe: (exit status, its JSON text)."""
    run = desktop.probe_window(title, timeout_ms, *more)
    return run.returncode, run.stdout


class ProgramOnStandin(unittest.TestCase):
    """The program started on the stand-in, in a prefix of its own; its channel accepted."""

    def setUp(self):
        self.assertFalse(os.path.exists(os.path.join(BUILD, "WebView2Loader.dll")),
                         "the runtime must be found without the loader")
        self.desktop = WineDesktop(prefix=os.path.join(BUILD, "wineprefix-standin"))
        self.addCleanup(self.desktop.close)
        standin.install(self.desktop, STANDIN_LIBRARY)
        self.prepare_desktop()
        self.start_first_program()

    def prepare_desktop(self):
        """What a case needs in the prefix before the program starts."""

    def start_first_program(self):
        self.start_program()

    def start_program(self, program=os.path.join(BUILD, "tessmaren.exe"), **env):
        """Starts the program with a channel of its own; waits until the stand-in is loaded."""
        self.channel = standin.Channel()
        self.addCleanup(self.channel.close)
        self.stderr = tempfile.TemporaryFile()
        self.addCleanup(self.stderr.close)
        env = dict(self.desktop.env, TESSMAREN_STANDIN_PORT=str(self.channel.port),
                   LC_ALL=PROGRAM_LOCALE, **env)
        self.program = subprocess.Popen(["wine", program], env=env,
                                        stdout=subprocess.DEVNULL, stderr=self.stderr)
        self.addCleanup(self.end_program, self.program)
        self.addCleanup(self.check_handlers_stayed_short, self.channel)
        if not self.channel.accept(timeout=120):
            self.fail("the program never loaded the stand-in runtime; its standard error: %r"
                      % self.read_stderr())

    def check_handlers_stayed_short(self, channel):
        """No handler of the program's ran a message loop or started a program: the runtime
        forbids both inside its handlers (the stand-in watches each one)."""
        broken = [r for r in channel.records
                  if r.get("event") in ("message_loop_in_handler", "program_started_in_handler")]
        self.assertEqual(broken, [])

    def end_program(self, program):
        if program.poll() is None:
            program.kill()
        program.wait(timeout=60)

    def read_stderr(self):
        self.stderr.seek(0)
        return self.stderr.read().decode("utf-8", "replace")

    def load_scada_server(self):
        """Once the redirect page is in, the page heads for the SCADA server, whose answer the
        case gives: the server's address, the navigation's id and the records before the
        answer."""
        self.channel.event("navigation_completed", id=1)
        url = scada_url()
        go = self.channel.command("navigate", uri=url, user_initiated=False)["id"]
        _, starting = self.channel.event("navigation_starting", id=go)
        self.assertFalse(starting["cancelled"], "the way to the SCADA server was refused")
        self.channel.event("request", id=go)
        return url, go, len(self.channel.records)

    def go_to_scada_server(self):
        """Once the redirect page is in, the page goes on to the SCADA server, which answers 200."""
        url, go, _ = self.load_scada_server()
        self.channel.command("respond", navigation=go, status=200)
        _, completed = self.channel.event("navigation_completed", id=go)
        self.assertTrue(completed["success"])
        return url

    def check_redirect_page_and_window(self):
        """The redirect page served from the embedded content once every page script is in; the
        window titled, shown and filled by the view; no dialog."""
        channel = self.channel
        _, controller = channel.event("create_controller")
        self.assertEqual(controller["parent_title"], "Tessmaren")
        self.assertTrue(controller["parent_top_level"])
        self.assertFalse(controller["parent_owner"])
        channel.event("add_filter", uri=CONTENT + "*", context=0)

        # The first navigation waits for every page script to be in.
        navigate_at, navigate = channel.event("navigate")
        self.assertEqual(navigate["uri"], CONTENT + "index.html")
        scripts = channel.events("add_script")
        self.assertTrue(scripts, "no page script was added")
        for script in scripts:
            at, _ = channel.event("add_script_completed", id=script["id"])
            self.assertLess(at, navigate_at, "navigated before a page script was in")

        # The redirect page, decompressed, from the embedded content.
        _, starting = channel.event("navigation_starting", uri=navigate["uri"])
        self.assertFalse(starting["cancelled"])
        _, served = channel.event("resource_requested", uri=navigate["uri"])
        response = served["response"]
        self.assertIsNotNone(response, "the program did not answer its content address")
        self.assertEqual((response["status"], response["reason"], response["headers"]),
                         (200, "OK", "Content-Type: text/html; charset=utf-8"))
        page = base64.b64decode(response["content_base64"])
        with open(os.path.join(BUILD, "generated", "fallback", "index.html"), "rb") as f:
            self.assertEqual(page, f.read())
        redirect = re.search(rb'location\.replace\("([^"]+)"\)', page)
        self.assertIsNotNone(redirect, page)
        self.assertEqual(redirect.group(1).decode(), scada_url())
        _, loading = channel.event("content_loading", id=starting["id"])
        self.assertFalse(loading["error_page"])
        _, completed = channel.event("navigation_completed", id=starting["id"])
        self.assertEqual((completed["success"], completed["http_status"]), (True, 200))

        # The window: titled, shown, with the view filling it; no dialog.
        status, shown = probe(self.desktop, "Tessmaren", 30000)
        self.assertEqual(status, 0, "no visible window titled Tessmaren")
        self.assertIn('"owner":false', shown)
        self.assertEqual(probe(self.desktop, "Error", 2000)[0], 1, "a dialog is shown")
        state = channel.command("state")["controller"]
        self.assertTrue(state["parent_visible"] and state["visible"] and state["view_visible"])
        self.assertEqual(state["bounds"], state["parent_client"])
        self.assertEqual(state["view_rect"], state["parent_client"])
        self.assertGreater(state["parent_client"][2], 0)
        # Resized, the view follows the window's client area.
        for width, height in ((1700, 1100), (1500, 1000)):
            state = channel.command("resize_parent", width=width, height=height)
            self.assertEqual(state["bounds"], state["parent_client"])
            self.assertEqual(state["view_rect"], state["parent_client"])
            self.assertLess(abs(state["parent_client"][2] - width), 50, state)


class StartUp(ProgramOnStandin):
    """Start-up on an installed runtime: the redirect page from the embedded content, then the
    SCADA server; no missing-runtime dialog."""

    def test_redirect_page_then_scada_server(self):
        channel = self.channel
        _, created = channel.event("create_environment")
        self.assertEqual((created["check_running_instance"], created["runtime_type"], created["options"]),
                         (True, 0, ENVIRONMENT_OPTIONS))
        self.assertRegex(created["user_data_folder"],
                         r"(?i)^C:\\users\\[^\\]+\\AppData\\Local\\com\.tessmaren\.runtime$")

        self.check_redirect_page_and_window()

        # The page's script goes on to the server; the program lets it. A script's way to any
        # other origin is refused.
        url = self.go_to_scada_server()
        self.assertEqual(channel.command("state")["webview"]["source"], url)

        away = channel.command("navigate", uri="https://elsewhere.example/", user_initiated=False)["id"]
        _, starting = channel.event("navigation_starting", id=away)
        self.assertTrue(starting["cancelled"], "a script took the window to another origin")
        _, completed = channel.event("navigation_completed", id=away)
        self.assertEqual((completed["success"], completed["web_error"]), (False, OPERATION_CANCELED))
        self.assertEqual(channel.command("state")["webview"]["source"], url)

        # Every call on the UI thread, none the stand-in lacks; no event's objects kept; every
        # string the stand-in handed out freed with CoTaskMemFree.
        self.assertEqual(channel.events("wrong_thread"), [])
        self.assertEqual(channel.events("unsupported"), [])
        state = channel.command("state")
        self.assertEqual(state["live"], {
            "CoreWebView2Environment": 1, "CoreWebView2Controller": 1, "CoreWebView2": 1, "Settings": 1})
        self.assertTrue(created["watching_string_frees"])
        self.assertGreater(state["strings"]["handed_out"], 0)
        self.assertEqual(state["strings"]["freed"], state["strings"]["handed_out"], state["strings"])
        self.assertIsNone(self.program.poll(), "the program ended: %r" % self.read_stderr())
        self.assertEqual(self.read_stderr(), "")



class LoaderBesideTheProgram(ProgramOnStandin):
    """No runtime in the registry, WebView2Loader.dll beside a copy of the program: the program
    goes through the loader, which hands the environment call to the stand-in runtime."""

    def setUp(self):
        self.desktop = WineDesktop(prefix=os.path.join(BUILD, "wineprefix-standin"))
        self.addCleanup(self.desktop.close)
        # The prefix is shared with the other cases, which register the stand-in runtime.
        self.desktop.wine("wine", "reg", "delete", standin.CLIENT_KEY, "/f", timeout=120, check=False)
        self.assertNotEqual(self.desktop.wine("wine", "reg", "query", standin.CLIENT_KEY, timeout=120,
                                              check=False, stdout=subprocess.DEVNULL,
                                              stderr=subprocess.DEVNULL).returncode, 0,
                            "a runtime is still registered")
        folder = tempfile.mkdtemp(prefix="tessmaren-loader-",
                                  dir=os.path.join(self.desktop.prefix, "drive_c"))
        self.addCleanup(shutil.rmtree, folder, ignore_errors=True)
        windows_folder = "C:\\" + os.path.basename(folder)
        os.makedirs(os.path.join(folder, "runtime"))
        shutil.copyfile(STANDIN_LIBRARY, os.path.join(folder, "runtime", "EmbeddedBrowserWebView.dll"))
        shutil.copyfile(LOADER_LIBRARY, os.path.join(folder, "WebView2Loader.dll"))
        self.log = os.path.join(folder, "loader.log")
        self.start_program(
            shutil.copy2(os.path.join(BUILD, "tessmaren.exe"), folder),
            TESSMAREN_LOADER_RUNTIME=windows_folder + r"\runtime\EmbeddedBrowserWebView.dll",
            TESSMAREN_LOADER_LOG=windows_folder + r"\loader.log")

    def test_the_loader_is_used_and_the_program_starts(self):
        _, created = self.channel.event("create_environment")
        self.check_redirect_page_and_window()
        self.go_to_scada_server()
        # Both loader exports were called, with no browser folder of the program's own.
        with open(self.log, encoding="utf-8") as f:
            calls = f.read().splitlines()
        self.assertEqual(calls, ["version (null)", "create (null) " + created["user_data_folder"]])
        self.assertRegex(created["user_data_folder"],
                         r"(?i)^C:\\users\\[^\\]+\\AppData\\Local\\com\.tessmaren\.runtime$")
        self.assertEqual(created["options"], ENVIRONMENT_OPTIONS)
        self.assertIsNone(self.program.poll(), "the program ended: %r" % self.read_stderr())

    def test_the_runtime_is_found_again_when_the_browser_process_exits(self):
        _, created = self.channel.event("create_environment")
        self.go_to_scada_server()
        before = len(self.channel.records)
        self.channel.command("process_failed", kind=BROWSER_PROCESS_EXITED)
        self.channel.event("environment_created", after=before, serial=2, timeout=60)
        # The loader asked again which runtime there is, then for the environment.
        with open(self.log, encoding="utf-8") as f:
            calls = f.read().splitlines()
        self.assertEqual(calls, ["version (null)", "create (null) " + created["user_data_folder"]] * 2)
        self.channel.event("navigate", after=before, uri=scada_url(), timeout=30)
        self.assertIsNone(self.program.poll(), "the program ended: %r" % self.read_stderr())


class PinnedByTheEnvironmentVariable(ProgramOnStandin):
    """No runtime in the registry and no loader: the stand-in laid out as a Fixed Version runtime
    (EBWebView\\x64\\ directly in its folder), found only through
    WEBVIEW2_BROWSER_EXECUTABLE_FOLDER."""

    def setUp(self):
        self.desktop = WineDesktop(prefix=os.path.join(BUILD, "wineprefix-standin"))
        self.addCleanup(self.desktop.close)
        # The prefix is shared with the other cases, which register the stand-in runtime.
        self.desktop.wine("wine", "reg", "delete", standin.CLIENT_KEY, "/f", timeout=120, check=False)
        folder = tempfile.mkdtemp(prefix="tessmaren-fixed-",
                                  dir=os.path.join(self.desktop.prefix, "drive_c"))
        self.addCleanup(shutil.rmtree, folder, ignore_errors=True)
        os.makedirs(os.path.join(folder, "EBWebView", "x64"))
        shutil.copyfile(STANDIN_LIBRARY,
                        os.path.join(folder, "EBWebView", "x64", "EmbeddedBrowserWebView.dll"))
        self.start_program(WEBVIEW2_BROWSER_EXECUTABLE_FOLDER="C:\\" + os.path.basename(folder))

    def test_the_pinned_runtime_is_used_at_start_and_found_again(self):
        _, created = self.channel.event("create_environment")
        self.assertEqual((created["check_running_instance"], created["runtime_type"]), (True, 1))
        self.check_redirect_page_and_window()
        self.go_to_scada_server()
        before = len(self.channel.records)
        self.channel.command("process_failed", kind=BROWSER_PROCESS_EXITED)
        _, again = self.channel.event("create_environment", after=before, timeout=60)
        self.assertEqual(again["runtime_type"], 1)
        self.channel.event("environment_created", after=before, serial=2, timeout=60)
        self.channel.event("navigate", after=before, uri=scada_url(), timeout=30)
        self.assertIsNone(self.program.poll(), "the program ended: %r" % self.read_stderr())


class PageBridge(ProgramOnStandin):
    """The page-side scripts the program injected, run in node as the SCADA page's, talk to the
    program through the stand-in's message channel."""

    def test_commands_answer_null_and_a_forged_key_is_never_answered(self):
        url = self.go_to_scada_server()
        page = standin.Page(self.channel)
        self.addCleanup(page.close)
        page.load(url)
        ipc = "window.__TESSMAREN_IPC__.invoke"
        self.assertIsNone(page.eval(ipc + "('notify', {title: 'Pump 3', body: 'pressure low'})"))
        self.assertIsNone(page.eval(ipc + "('request_attention')"))
        replies = [json.loads(r["json"]) for r in self.channel.events("post_web_message")]
        self.assertEqual([(r["id"], r["ok"]) for r in replies], [(1, None), (2, None)])

        # The same call with another key, under a number of its own: dropped unanswered. Messages
        # are read in order, so once a later call is answered the forged one has been judged: the
        # program handles each message on the UI thread as it comes, and these calls are answered
        # before their handling returns, so an answer to the forged one would be recorded first.
        real = page.posted[0]
        forged = re.sub(r'^{"key":"[0-9a-f]+"', '{"key":"%s"' % ("0" * 64), real)
        forged = re.sub(r'"id":1}$', '"id":99}', forged)
        self.assertNotIn(forged, page.posted)
        page.eval("chrome.webview.postMessage(%s)" % json.dumps(forged))
        self.assertIsNone(page.eval(ipc + "('request_attention')"))
        replies = [json.loads(r["json"]) for r in self.channel.events("post_web_message")]
        self.assertEqual([r["id"] for r in replies], [1, 2, 3])

    def open_page_with_helpers(self):
        page = standin.Page(self.channel)
        self.addCleanup(page.close)
        page.load(self.go_to_scada_server())
        page.eval(PAGE_HELPERS)
        return page

    def test_wrong_names_and_arguments_are_rejected_with_exact_texts(self):
        page = self.open_page_with_helpers()
        for case, cmd, args, expected in REJECTED:
            with self.subTest(case):
                self.assertEqual(page.eval(invoke_code(cmd, args)), expected)
        self.assertEqual(page.eval(invoke_code("notify", '{title: "after", body: "b"}')), resolved_null())
        self.assertIsNone(self.program.poll(), "the program ended: %r" % self.read_stderr())

    def test_remote_page_may_call_no_shell_operation(self):
        page = self.open_page_with_helpers()
        for cmd, args in DENIED:
            with self.subTest(cmd):
                self.assertEqual(page.eval(invoke_code(cmd, args)), not_allowed(cmd))
        # window|set_title renamed nothing: the window keeps its title.
        self.assertEqual(probe(self.desktop, "Tessmaren", 30000)[0], 0, "no window titled Tessmaren")
        self.assertEqual(page.eval(invoke_code("notify", '{title: "after acl", body: "b"}')),
                         resolved_null())


class StaleKey(ProgramOnStandin):
    """Each start has a key of its own; a message with the previous start's key is never
    answered."""

    KEY = re.compile(r'KEY\s*=\s*"([0-9a-f]{64})"')

    def injected_key(self):
        keys = {k for r in self.channel.events("add_script") for k in self.KEY.findall(r["script"])}
        self.assertEqual(len(keys), 1, "one channel key in the injected scripts")
        return keys.pop()

    def test_the_previous_starts_key_is_never_answered(self):
        self.go_to_scada_server()
        previous = self.injected_key()
        self.end_program(self.program)

        self.start_program()
        url = self.go_to_scada_server()
        key = self.injected_key()
        self.assertNotEqual(previous, key, "each start makes a key of its own")
        page = standin.Page(self.channel)
        self.addCleanup(page.close)
        page.load(url)
        ipc = "window.__TESSMAREN_IPC__.invoke"
        self.assertIsNone(page.eval(ipc + "('request_attention')"))
        real = page.posted[0]
        self.assertTrue(real.startswith('{"key":"%s"' % key), real)
        # The same call under the previous start's key and a number of its own: dropped
        # unanswered. Messages are read in order, so once a later call is answered it was judged
        # (each is handled on the UI thread as it comes; request_attention is answered before
        # its handling returns).
        stale = re.sub(r'^{"key":"[0-9a-f]+"', '{"key":"%s"' % previous, real)
        stale = re.sub(r'"id":1}$', '"id":99}', stale)
        self.assertNotEqual(stale, real)
        page.eval("chrome.webview.postMessage(%s)" % json.dumps(stale))
        self.assertIsNone(page.eval(ipc + "('request_attention')"))
        replies = [json.loads(r["json"]) for r in self.channel.events("post_web_message")]
        self.assertEqual([r["id"] for r in replies], [1, 2])
        self.assertIsNone(self.program.poll(), "the program ended: %r" % self.read_stderr())



class Toasts(ProgramOnStandin):
    """The page's notify through the real bridge, shown through the stand-in toast platform."""

    HEAD = '<toast duration="short"><visual><binding template="ToastGeneric"><text id="1">'
    TAIL = '</text></binding></visual><audio silent="true" /></toast>'

    def prepare_desktop(self):
        # The toast document depends on the version Wine reports.
        self.desktop.report_windows_10("tessmaren.exe")
        self.toasts = ToastPlatform(self.desktop)
        self.addCleanup(self.toasts.close)

    def start_first_program(self):
        """Each case starts the program as it needs it."""

    def start_program(self, program=os.path.join(BUILD, "tessmaren.exe"), fail=None):
        super().start_program(program, **self.toasts.env(fail=fail))

    def open_page(self):
        page = standin.Page(self.channel)
        self.addCleanup(page.close)
        page.load(self.go_to_scada_server())
        return page

    def notify(self, page, title, body):
        return page.eval("window.__TESSMAREN_IPC__.invoke('notify', %s)"
                         % json.dumps({"title": title, "body": body}))

    def wait_for_toasts(self, count, timeout=30):
        """The toasts recorded once `count` are in (delivery is off the UI thread), or at the end."""
        deadline = time.monotonic() + timeout
        while len(self.toasts.shown()) < count and time.monotonic() < deadline:
            time.sleep(0.2)
        return self.toasts.shown()

    def test_notify_shows_one_toast_with_the_exact_document(self):
        self.start_program()
        page = self.open_page()
        for title, body, texts in (
                ("Pump 3", "Pressure back to normal",
                 'Pump 3</text><text id="2"></text><text id="3">Pressure back to normal'),
                ("<b>\"Tank\" & 'Pump'</b>", "a<b>c&d'e\"f&amp;",
                 '&lt;b&gt;&quot;Tank&quot; &amp; &apos;Pump&apos;&lt;/b&gt;</text><text id="2"></text>'
                 '<text id="3">a&lt;b&gt;c&amp;d&apos;e&quot;f&amp;amp;'),
                # Control characters would make the document fail to load: dropped.
                ("Pump\u0001 3\u001b", "low\u0007\npressure\u007f",
                 'Pump 3</text><text id="2"></text><text id="3">low\npressure')):
            with self.subTest(title=title):
                self.toasts.clear()
                self.assertIsNone(self.notify(page, title, body))
                self.assertEqual(self.wait_for_toasts(1), [{"identity": RUNTIME_ID,
                                                           "xml": self.HEAD + texts + self.TAIL}])
                # And no second one. An absence with no barrier to wait for: toasts are shown
                # by the pool's workers side by side (TESSMAREN_WORKER_THREADS), so a later
                # notification's toast may come before an earlier one's second.
                time.sleep(1)
                self.assertEqual(len(self.toasts.shown()), 1)

    def test_a_failing_platform_shows_nothing_and_the_program_goes_on(self):
        for step in ("document", "show"):
            with self.subTest(step=step):
                self.start_program(fail=step)
                page = self.open_page()
                self.assertIsNone(self.notify(page, "Pump 3", "pressure low"))
                self.assertIsNone(page.eval("window.__TESSMAREN_IPC__.invoke('request_attention')"))
                # An absence: the failed step leaves no record to wait for. The attempt runs on
                # a worker as soon as the call is handled; this is its time to fail (or to end
                # the program).
                time.sleep(2)
                self.assertEqual(self.toasts.shown(), [])
                self.assertIsNone(self.program.poll(), "the program ended: %r" % self.read_stderr())
                self.assertIsNone(self.notify(page, "Pump 3", "pressure low again"))
                page.close()
                self.end_program(self.program)

    def test_a_flood_shows_the_first_ten_then_one_summary(self):
        # The pacing rule is the shell's own: the same count as on Linux.
        self.start_program()
        page = self.open_page()
        answers = page.eval("""(async () => {
            const calls = [];
            for (let i = 0; i < 200; i++)
              calls.push(window.__TESSMAREN_IPC__.invoke('notify', {title: 'Alarm ' + i, body: ''}));
            return (await Promise.all(calls)).filter(v => v === null).length;
        })()""", timeout=120)
        self.assertEqual(answers, 200)
        toasts = self.wait_for_toasts(11)
        # Not a wait: past the pause after which a summary comes (a second one would come
        # then), nothing more; a second for Wine's timers on a loaded machine.
        time.sleep(SUMMARY_PAUSE + 1)
        self.assertEqual(self.toasts.shown(), toasts)
        self.assertEqual(len(toasts), 11, [t["xml"] for t in toasts])
        self.assertEqual(sorted(t["xml"] for t in toasts[:10]),
                         sorted(self.HEAD + "Alarm %d</text><text id=\"2\"></text><text id=\"3\">" % i
                                + self.TAIL for i in range(10)))
        self.assertEqual(toasts[10]["xml"], self.HEAD + 'Tessmaren</text><text id="2"></text>'
                         '<text id="3">190 more notifications' + self.TAIL)

    def test_a_clicked_toast_brings_the_hidden_window_back(self):
        """The activator class is registered from the start; Windows calling it (the operator
        clicking a toast, or one kept in the notification centre) shows the window."""
        self.start_program()
        self.open_page()
        self.assertEqual(probe(self.desktop, "Tessmaren", 30000, "--close")[0], 0)
        WindowAndTray.wait_until_visible(self, False)
        reply = self.channel.command("activate_toast", clsid=TOAST_ACTIVATOR, identity=RUNTIME_ID)
        self.assertEqual((reply["created"], reply["activated"]), (0, 0), reply)
        WindowAndTray.wait_until_visible(self, True)
        self.assertEqual(probe(self.desktop, "Tessmaren", 5000)[0], 0)
        # Another class is no activator of the program's.
        other = self.channel.command("activate_toast", clsid="{00000000-0000-0000-0000-00000000BEEF}")
        self.assertNotEqual(other["created"], 0)

    def test_a_copy_in_a_development_build_directory_shows_toasts_as_powershell(self):
        # The identity comes from the program's own path; the copy keeps its name.
        directory = tempfile.TemporaryDirectory(prefix="tessmaren-copy-")
        self.addCleanup(directory.cleanup)
        release = os.path.join(directory.name, "target", "release")
        os.makedirs(release)
        self.start_program(shutil.copy2(os.path.join(BUILD, "tessmaren.exe"), release))
        self.assertIsNone(self.notify(self.open_page(), "Pump 3", "pressure low"))
        self.assertEqual([t["identity"] for t in self.wait_for_toasts(1)], [POWERSHELL])


class DesktopBrowser(ProgramOnStandin):
    """A link to another web origin goes to the desktop's browser (a stand-in registered as the
    https handler), once the runtime's handler has returned: ShellExecuteW may pump messages or
    ask which program to use, which the runtime forbids inside its handlers. The stand-in
    runtime records a program started from inside a handler (checked after every case)."""

    BROWSER = os.path.join(BUILD, "tests", "windows", "browser_standin.exe")

    def prepare_desktop(self):
        directory = tempfile.TemporaryDirectory(prefix="tessmaren-browser-")
        self.addCleanup(directory.cleanup)
        self.record = os.path.join(directory.name, "opened.txt")
        command = '"%s" "%%1"' % windows_path(self.BROWSER)
        reg = os.path.join(directory.name, "browser.reg")
        with open(reg, "w", encoding="utf-8", newline="\r\n") as f:
            f.write("Windows Registry Editor Version 5.00\n\n"
                    "[HKEY_CLASSES_ROOT\\https\\shell\\open\\command]\n"
                    "@=%s\n" % json.dumps(command))
        self.desktop.wine("wine", "reg", "import", reg, timeout=120)

    def start_program(self, program=os.path.join(BUILD, "tessmaren.exe")):
        super().start_program(program, TESSMAREN_BROWSER_RECORD=windows_path(self.record))

    def opened(self, count, timeout=60):
        def lines():
            if not os.path.exists(self.record):
                return None
            with open(self.record, encoding="utf-8") as f:
                found = [line.strip() for line in f if line.strip()]
            return found if len(found) >= count else None
        return wait_until(lines, timeout, "the browser to be started %d times" % count, interval=0.2)

    def test_a_clicked_link_elsewhere_opens_in_the_browser_after_the_handler(self):
        self.go_to_scada_server()
        go = self.channel.command("navigate", uri="https://docs.example/manual?page=2",
                                  user_initiated=True)["id"]
        _, starting = self.channel.event("navigation_starting", id=go)
        # The launch was let through while the event was handled, before its record came.
        launched = time.monotonic()
        self.assertTrue(starting["cancelled"], "the window itself does not go there")
        self.assertIn("https://docs.example/manual?page=2", self.opened(1)[0])
        # Not a wait: the browser opens once per BROWSER_GAP without clicks in between (the
        # runtime tells no gestures); a tenth of a second more for the clocks' reading.
        time.sleep(max(0.0, launched + BROWSER_GAP + 0.1 - time.monotonic()))
        reply = self.channel.command("new_window", uri="https://docs.example/other", user_initiated=True)
        self.assertEqual((reply["handled"], reply["new_window_set"]), (True, False))
        self.assertIn("https://docs.example/other", self.opened(2)[1])


class WindowAndTray(ProgramOnStandin):
    """Closing the window hides it; the tray menu brings it back and quits."""

    def wait_until_visible(self, visible, timeout=30):
        wait_until(lambda: self.channel.command("state")["controller"]["parent_visible"] == visible,
                   timeout, "the window's visibility to become %s" % visible, interval=0.2)

    def choose_from_tray(self, item):
        run = self.desktop.wine("wine", os.path.join(BUILD, "tests", "windows", "window_probe.exe"),
                                "--notify-icon", TRAY_WINDOW_CLASS, "tessmaren.exe", "30000",
                                str(TRAY_CALLBACK), str(item), timeout=120, check=False,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.assertEqual(run.returncode, 0, "the tray menu was not shown: %r" % run.stderr)

    def test_close_hides_then_open_scada_and_quit_from_the_tray(self):
        self.go_to_scada_server()
        self.assertEqual(probe(self.desktop, "Tessmaren", 30000, "--close")[0], 0)
        self.wait_until_visible(False)
        self.assertEqual(probe(self.desktop, "Tessmaren", 1000)[0], 1, "the window is still shown")
        # The program's end has no later event to wait for (it comes in no order with anything
        # else the program does): a program that ends on close would be gone within this second.
        try:
            self.program.wait(timeout=1)
        except subprocess.TimeoutExpired:
            pass
        self.assertIsNone(self.program.poll(), "closing the window ended the program")

        self.choose_from_tray(1)  # Open SCADA
        self.wait_until_visible(True)
        self.assertEqual(probe(self.desktop, "Tessmaren", 5000)[0], 0)

        self.choose_from_tray(2)  # Quit
        self.assertEqual(self.program.wait(timeout=60), 0, self.read_stderr())


class PageDrawing(ProgramOnStandin):
    """Minimised, the window's view is invisible to the engine (it draws nothing and takes the
    page for hidden; the environment's switches keep its timers going); restored or maximised it
    is visible again. A view made anew while the window is minimised comes up invisible."""

    def visibility(self, after):
        return [r["value"] for r in self.channel.records[after:] if r.get("event") == "visible"]

    def test_minimised_the_view_is_invisible_and_shown_again_when_restored(self):
        self.go_to_scada_server()
        start = len(self.channel.records)
        for how, visible in (("minimize", False), ("restore", True), ("maximize", None),
                             ("minimize", False), ("maximize", True), ("minimize", False)):
            before = len(self.channel.records)
            state = self.channel.command("show_parent", how=how)
            self.assertEqual(state["parent_minimized"], how == "minimize", state)
            if visible is not None:
                self.channel.event("visible", after=before, value=visible, timeout=20)
                wait_until(lambda: self.channel.command("state")["controller"]["visible"] == visible,
                           20, "the view %s" % ("shown" if visible else "hidden"), interval=0.2)
        # Restored to maximised is still drawn: the engine heard nothing of it.
        self.assertEqual(self.visibility(start), [False, True, False, True, False])

        # The engine's host gone while minimised: the new view is made invisible, then shown
        # with the window.
        before = len(self.channel.records)
        self.channel.command("process_failed", kind=BROWSER_PROCESS_EXITED)
        made, _ = self.channel.event("controller_created", after=before, timeout=60)
        self.channel.event("visible", after=made, value=False, timeout=30)
        self.assertFalse(self.channel.command("state")["controller"]["visible"])
        self.channel.command("show_parent", how="restore")
        self.channel.event("visible", after=made, value=True, timeout=20)
        self.assertEqual(self.visibility(made), [False, True])
        self.assertEqual(self.channel.events("call_on_closed"), [])


class TrayAttentionAndKeyboard(ProgramOnStandin):
    """Closed to the tray, the page's request for attention makes the notification-area icon
    ask (its attention image) until "Open SCADA" brings the window back; the page gets the
    keyboard (the controller's MoveFocus) whenever the window is activated or shown. What
    reaches Shell_NotifyIconW is seen through Wine's trace of the call; which image it carries
    is checked by the tray's own test (tray_test.cpp)."""

    wait_until_visible = WindowAndTray.wait_until_visible
    choose_from_tray = WindowAndTray.choose_from_tray
    NIM_MODIFY = 1
    NOTIFY_ICON = re.compile(r"trace:systray:Shell_NotifyIconW dwMessage = (\d+)")
    ATTENTION = "window.__TESSMAREN_IPC__.invoke('request_attention')"

    def start_program(self, program=os.path.join(BUILD, "tessmaren.exe")):
        super().start_program(program, WINEDEBUG="-all,+systray")

    def icon_messages(self):
        """The icon's changes (NIM_MODIFY). Adding the icon is left out: the start of the
        trace is shared with Wine's other processes, which may write over its first lines."""
        return [int(m) for m in self.NOTIFY_ICON.findall(self.read_stderr())
                if int(m) == self.NIM_MODIFY]

    def wait_for_icon_messages(self, wanted, timeout=30):
        deadline = time.monotonic() + timeout
        while self.icon_messages() != wanted and time.monotonic() < deadline:
            time.sleep(0.2)
        self.assertEqual(self.icon_messages(), wanted)

    def wait_for_move_focus(self, after, timeout=30):
        """The controller's MoveFocus called since `after` focus calls, each programmatic."""
        def called():
            calls = self.channel.events("move_focus")
            return calls if len(calls) > after else None
        calls = wait_until(called, timeout, "MoveFocus to be called", interval=0.2)
        self.assertEqual({c["reason"] for c in calls[after:]}, {0}, "programmatic")
        return len(calls)

    def test_tray_asks_while_hidden_and_the_page_gets_the_keyboard(self):
        page = standin.Page(self.channel)
        self.addCleanup(page.close)
        page.load(self.go_to_scada_server())
        self.assertEqual(probe(self.desktop, "Tessmaren", 30000)[0], 0)
        # Active from the start: the web view takes the keyboard once it is there.
        focus_calls = self.wait_for_move_focus(0)

        added = self.icon_messages()
        # The tray icon is changed while the call is handled, before it is answered: once the
        # page has the answer, a change would be in the trace.
        self.assertIsNone(page.eval(self.ATTENTION))
        self.assertEqual(self.icon_messages(), added, "a shown window's icon stays as it is")

        self.assertEqual(probe(self.desktop, "Tessmaren", 30000, "--close")[0], 0)
        self.wait_until_visible(False)
        self.assertIsNone(page.eval(self.ATTENTION))
        self.wait_for_icon_messages(added + [self.NIM_MODIFY])
        self.assertIsNone(page.eval(self.ATTENTION))  # answered after the icon was (not) changed
        self.assertEqual(self.icon_messages(), added + [self.NIM_MODIFY], "asked once")
        self.assertEqual(probe(self.desktop, "Tessmaren", 1000)[0], 1, "the window stays hidden")

        focus_calls = len(self.channel.events("move_focus"))
        self.choose_from_tray(1)  # Open SCADA: shown, the normal icon back, the page focused
        self.wait_until_visible(True)
        self.wait_for_icon_messages(added + [self.NIM_MODIFY, self.NIM_MODIFY])
        focus_calls = self.wait_for_move_focus(focus_calls)

        # Activated again while shown (Open SCADA with another window in front): only
        # the activation gives the page the keyboard.
        other = self.desktop.start("wine", "notepad", stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        self.addCleanup(self.end_program, other)
        shown = self.desktop.wine("wine", os.path.join(BUILD, "tests", "windows", "window_probe.exe"),
                                  "Untitled - Notepad", "notepad.exe", "30000", timeout=120,
                                  check=False)
        self.assertEqual(shown.returncode, 0, "Notepad's window did not show")
        focus_calls = len(self.channel.events("move_focus"))
        self.choose_from_tray(1)
        self.wait_for_move_focus(focus_calls)
        self.assertEqual(self.icon_messages(), added + [self.NIM_MODIFY, self.NIM_MODIFY])


class Attention(ProgramOnStandin):
    """request_attention flashes the window only while another window is active. What reaches
    FlashWindowEx is seen through Wine's trace of the call (the exact FLASHWINFO is unit-tested);
    Xvfb has no window manager to show the flash."""

    FLASH = re.compile(r"trace:win:NtUserFlashWindowEx ")

    def start_program(self, program=os.path.join(BUILD, "tessmaren.exe")):
        super().start_program(program, WINEDEBUG="-all,+win")

    def flashes(self):
        return len(self.FLASH.findall(self.read_stderr()))

    def test_flashes_only_while_another_window_is_active(self):
        page = standin.Page(self.channel)
        self.addCleanup(page.close)
        page.load(self.go_to_scada_server())
        self.assertEqual(probe(self.desktop, "Tessmaren", 30000)[0], 0)
        attention = "window.__TESSMAREN_IPC__.invoke('request_attention')"
        # The window flashes while the call is handled, before it is answered: once the page
        # has the answer, a flash would be in the trace.
        self.assertIsNone(page.eval(attention))
        self.assertEqual(self.flashes(), 0, "flashed while active")

        other = self.desktop.start("wine", "notepad", stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(self.end_program, other)
        shown = self.desktop.wine("wine", os.path.join(BUILD, "tests", "windows", "window_probe.exe"),
                                  "Untitled - Notepad", "notepad.exe", "30000", timeout=120, check=False)
        self.assertEqual(shown.returncode, 0, "Notepad's window did not show")
        self.assertIsNone(page.eval(attention))  # answered after the flash, as above
        self.assertEqual(self.flashes(), 1)


class EngineEvents(ProgramOnStandin):
    """The engine's events on the SCADA page: the page's process dying, window.open."""

    def test_page_process_gone_reloads(self):
        url = self.go_to_scada_server()
        before = len(self.channel.records)
        # A frame's renderer, a utility, the sandbox helper, the GPU, an unknown process: the
        # engine brings them back; the page lives on.
        for kind in (3, 4, 5, 6, 9):
            self.channel.command("process_failed", kind=kind)
        # An absence with no barrier: a recovery the program took for these would run
        # RELOAD_DELAY after them, on a timer, in no order with anything the test can ask; a
        # later death's reload would not tell (it waits for the one already due). So past that
        # delay, with time over for Wine's timers on a loaded machine.
        time.sleep(RELOAD_DELAY + 1.5)
        self.assertEqual([r for r in self.channel.records[before:] if r.get("event") in (
            "reload", "navigate", "controller_closed", "create_controller")], [])
        self.channel.command("process_failed", kind=RENDER_PROCESS_EXITED)  # the page's own
        # The page shown last is loaded again (not whatever the engine's address is by then).
        self.channel.event("navigate", after=before, uri=url, timeout=30)

    def test_a_page_that_keeps_dying_is_reloaded_less_and_less_often(self):
        url = self.go_to_scada_server()
        delays = []
        first = len(self.channel.records)
        for crash in range(5):
            before = len(self.channel.records)
            started = time.monotonic()
            self.channel.command("process_failed", kind=1)
            if crash == 0:  # a second death while the reload waits adds none
                self.channel.command("process_failed", kind=1)
            _, reload = self.channel.event("navigate", after=before, timeout=30)
            delays.append(time.monotonic() - started)
            if crash < 4:
                self.assertEqual(reload["uri"], url)
            else:  # past four rounds: the program's own page, trying again at the backoff's pace
                query = urllib.parse.parse_qs(urllib.parse.urlsplit(reload["uri"]).query)
                self.assertEqual((query["cause"], query["n"], query["url"]),
                                 (["page-failed"], ["5"], [url]))
        self.assertEqual(len([r for r in self.channel.records[first:]
                              if r.get("event") == "navigate"]), 5)
        # 0.25 s doubling each time; the bounds leave room for a slow machine.
        for delay, expected in zip(delays, (0.25, 0.5, 1, 2, 4)):
            self.assertGreater(delay, expected * 0.8, delays)
            self.assertLess(delay, expected + 5, delays)
        # In order wherever the steps are 0.5 s apart or more.
        self.assertEqual(delays[1:], sorted(delays[1:]), delays)
        self.assertLess(delays[0], delays[2], delays)
        self.assertGreater(delays[4], 4 * delays[0], delays)

    def test_refused_connection_shows_the_outage_page_then_tries_again(self):
        url, go, before = self.load_scada_server()
        self.channel.command("respond", navigation=go, web_error=CANNOT_CONNECT)
        _, navigate = self.channel.event("navigate", after=before)
        outage = urllib.parse.urlsplit(navigate["uri"])
        self.assertEqual(outage.scheme + "://" + outage.netloc + outage.path, CONTENT + "outage.html")
        query = urllib.parse.parse_qs(outage.query)
        self.assertEqual((query["cause"], query["server"], query["url"]),
                         (["refused"], [url.rstrip("/")], [url]))
        _, served = self.channel.event("resource_requested", uri=navigate["uri"])
        self.assertEqual(served["response"]["headers"], "Content-Type: text/html; charset=utf-8")
        with open(os.path.join(BUILD, "generated", "fallback", "outage.html"), "rb") as f:
            self.assertEqual(base64.b64decode(served["response"]["content_base64"]), f.read())
        # The first retry after 2 s: the outage page replaces itself with the address that failed.
        _, retry = self.channel.wait_for(lambda r: r.get("event") == "execute_script" and
                                         r["script"] != PROBE_SCRIPT, after=before, timeout=30)
        self.assertEqual(retry["script"], "location.replace(%s)" % json.dumps(url))

    def test_a_page_that_stopped_its_own_loading_is_no_outage(self):
        """window.stop() after the server's answer: the runtime reports the navigation failed
        (CONNECTION_ABORTED) with the answer's status 200; the page stays, no outage page."""
        url, go, before = self.load_scada_server()
        self.channel.command("respond", navigation=go, web_error=CONNECTION_ABORTED, status=200)
        _, completed = self.channel.event("navigation_completed", id=go)
        self.assertEqual((completed["success"], completed["http_status"]), (False, 200))
        # The same failure without an answer is an outage: the control for this case.
        again = self.channel.command("navigate", uri=url)["id"]
        self.channel.event("request", id=again)
        self.channel.command("respond", navigation=again, web_error=CONNECTION_ABORTED)
        _, navigate = self.channel.event("navigate", after=before)
        self.assertIn("outage.html?cause=refused", navigate["uri"])
        self.assertEqual([r for r in self.channel.records[before:] if r.get("event") == "navigate"],
                         [navigate], "only the failure without an answer put up the outage page")

    def test_certificate_that_does_not_verify_is_refused(self):
        url, go, before = self.load_scada_server()
        reply = self.channel.command("respond", navigation=go, certificate_error=CERTIFICATE_IS_INVALID)
        self.assertEqual(reply["action"], CERTIFICATE_ACTION_CANCEL)
        _, navigate = self.channel.event("navigate", after=before)
        query = urllib.parse.parse_qs(urllib.parse.urlsplit(navigate["uri"]).query)
        self.assertEqual((query["cause"], query["url"]), (["certificate"], [url]))

    def test_sign_in_and_permissions(self):
        # While the window's load of the SCADA page is under way: its sign-in only.
        url, go, _ = self.load_scada_server()
        for uri, cancelled in ((url, False), ("https://elsewhere.example/", True),
                               ("https://localhost:475/", True)):
            with self.subTest(uri=uri):
                reply = self.channel.command("basic_authentication", uri=uri, challenge='Basic realm="x"')
                self.assertEqual(reply["cancelled"], cancelled)
        self.channel.command("respond", navigation=go, status=200)
        self.channel.event("navigation_completed", id=go)
        # Once the page is in, a request of a document of its own (a frame's, a fetch)
        # gets no dialog.
        reply = self.channel.command("basic_authentication", uri=url + "reports",
                                     challenge='Basic realm="x"')
        self.assertTrue(reply["cancelled"])
        for kind in (1, 2, 3, 4, 5, 6):  # microphone, camera, location, notifications, sensors, clipboard
            with self.subTest(kind=kind):
                reply = self.channel.command("permission", uri=url, kind=kind)
                self.assertEqual(reply["state"], PERMISSION_DENY)

    def notice_shown(self, timeout_ms):
        """Whether the program's full-screen notice is up within timeout_ms (its title
        is the notice; the probe reads its argument in a UTF-8 locale)."""
        run = subprocess.run(
            ["wine", os.path.join(BUILD, "tests", "windows", "window_probe.exe"),
             FULLSCREEN_NOTICE, "tessmaren.exe", str(timeout_ms)],
            env=dict(self.desktop.env, LC_ALL="C.UTF-8"), timeout=120, check=False,
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        return run.returncode == 0

    def test_fullscreen_only_for_the_scada_page_and_always_with_the_notice(self):
        def left_since(mark):
            return [r for r in self.channel.records[mark:] if r.get("event") == "execute_script"
                    and "exitFullscreen" in r["script"]]
        # The program's own page at the top (an element of a frame in it, say): the
        # element is made to leave at once, and no notice comes.
        self.channel.event("navigation_completed", id=1)
        mark = len(self.channel.records)
        self.channel.command("fullscreen", contains=True)
        wait_until(lambda: left_since(mark), 10, "the element made to leave full screen")
        self.channel.command("fullscreen", contains=False)
        self.assertFalse(self.notice_shown(1000), "a notice for a full screen refused")
        # The SCADA page's own element: it stays, under the program's notice, which
        # goes when the element leaves.
        self.go_to_scada_server()
        mark = len(self.channel.records)
        self.channel.command("fullscreen", contains=True)
        self.assertTrue(self.notice_shown(10000), "the program's notice of how to leave")
        self.channel.command("fullscreen", contains=False)
        wait_until(lambda: not self.notice_shown(200), 10, "the notice gone")
        self.assertEqual(left_since(mark), [], "the page's own full screen left alone")

    def test_script_dialogs_of_other_documents_are_answered_as_dismissed(self):
        url = self.go_to_scada_server()
        self.assertFalse(self.channel.command("state")["webview"]["settings"][
            "AreDefaultScriptDialogsEnabled"], "the engine's own dialogs are off")
        ALERT, CONFIRM, PROMPT, BEFOREUNLOAD = range(4)
        # (the document that asks, the kind, accepted as a dismissed dialog answers)
        cases = [
            ("https://camera.example/live", ALERT, False),
            ("https://camera.example/live", CONFIRM, False),
            ("https://camera.example/live", PROMPT, False),
            ("https://camera.example/live", BEFOREUNLOAD, True),  # never keeps the window
            (url + "frame.html", CONFIRM, False),  # not the committed top-level document
            ("", PROMPT, False),
        ]
        for uri, kind, accepted in cases:
            with self.subTest(uri=uri, kind=kind):
                reply = self.channel.command("script_dialog", uri=uri, kind=kind,
                                             message="Session expired. Password:")
                self.assertEqual((reply["accepted"], reply["deferred"], reply["result_text"]),
                                 (accepted, False, ""))
        # The SCADA page's own: shown (a message box, under the event's deferral).
        reply = self.channel.command("script_dialog", uri=url, kind=ALERT, message="Tank 3 high")
        self.assertTrue(reply["deferred"])

    def test_window_open_opens_no_window(self):
        self.go_to_scada_server()
        before = len(self.channel.records)
        reply = self.channel.command("new_window", uri=scada_url() + "report", user_initiated=False)
        self.assertEqual((reply["handled"], reply["new_window_set"]), (True, False))
        state = self.channel.command("state")
        self.assertEqual([r for r in self.channel.records[before:] if r.get("event") in (
            "navigate", "navigation_starting", "execute_script") and r.get("script") != PROBE_SCRIPT], [])
        self.assertEqual(state["webview"]["source"], scada_url())


class StaleBar:
    """The bar that says the values stopped coming, as window_probe sees it."""

    SILENT = re.compile(r"No answer from the SCADA server since \d\d:\d\d:\d\d \u2014 the values "
                        r"shown may be out of date")
    NOT_BACK = re.compile(r"The SCADA server answers again, but the page has loaded nothing since "
                          r"\d\d:\d\d:\d\d \u2014 the values shown may be out of date; reload it "
                          r"\(F5\)")

    def bar_and_button(self):
        """The bar's child window as window_probe saw it, and whether its Reload button shows."""
        status, shown = probe(self.desktop, "Tessmaren", 10000)
        self.assertEqual(status, 0, shown)
        children = json.loads(shown)["children"]
        bars = [c for c in children if c["class"] == "TessmarenStaleBar"]
        self.assertEqual(len(bars), 1, shown)
        button = any(c["class"].lower() == "button" and c["visible"] and c["text"] == "Reload"
                     for c in children)
        return bars[0], button

    def bar(self):
        return self.bar_and_button()[0]

    def shown_bar(self):
        """The bar when it is up (and whether it offers the reload), or None."""
        bar, button = self.bar_and_button()
        return dict(bar, reload_button=button) if bar["visible"] else None


class StaleValues(StaleBar, ProgramOnStandin):
    """The bar that says the values stopped coming: nothing answers on the server's address
    under Wine here, so every question of the program's goes unanswered."""

    def test_the_bar_comes_after_the_grace_and_goes_with_the_page(self):
        url = self.go_to_scada_server()
        shown = time.monotonic()
        self.assertFalse(self.bar()["visible"], "no bar while the server has had no time")
        bar = wait_until(lambda: (lambda b: b if b["visible"] else None)(self.bar()), 40, "the bar")
        # The grace (10 s) and one question's time at least.
        self.assertGreater(time.monotonic() - shown, 9)
        self.assertRegex(bar["text"], self.SILENT)
        # The page the window was on fails to load again: the outage page, which asks nothing
        # and has no bar over it.
        before = len(self.channel.records)
        go = self.channel.command("navigate", uri=url + "trends", user_initiated=False)["id"]
        self.channel.event("navigation_starting", id=go, after=before)
        self.channel.command("respond", navigation=go, web_error=CANNOT_CONNECT)
        _, navigate = self.channel.event("navigate", after=before)
        self.assertIn("outage.html", navigate["uri"])
        wait_until(lambda: not self.bar()["visible"], 20, "the bar gone")


class StaleValuesAnsweredAgain(StaleBar, ProgramOnStandin):
    """The server's address answers again after a silence: a server of the case's own on
    https://localhost:474/, its authority trusted by the prefix, in a network namespace of
    the case's own. Whether the page comes back by itself is told by its own answered
    requests (WebResourceResponseReceived)."""

    def setUp(self):
        if os.geteuid() != 0:
            self.skipTest("port 474 and a network namespace of the case's own need root")
        network = trusted_server.private_network()
        network.__enter__()
        self.addCleanup(network.__exit__, None, None, None)
        super().setUp()

    def prepare_desktop(self):
        self.server = trusted_server.TrustedServer(self.desktop)
        self.addCleanup(self.server.close)

    def silence_then_answers(self):
        """The page up, its server silent until the bar is up, then answering until the bar
        has gone: the page's address."""
        url = self.go_to_scada_server()
        bar = wait_until(self.shown_bar, 40, "the bar")
        self.assertRegex(bar["text"], self.SILENT)
        self.assertFalse(bar["reload_button"])
        self.server.start()
        wait_until(lambda: self.shown_bar() is None, 15, "the bar gone with the answer")
        self.assertIn(("HEAD", "/"), self.server.requests)
        return url

    def test_a_page_that_loads_nothing_of_its_own_is_offered_a_reload(self):
        self.silence_then_answers()
        bar = wait_until(self.shown_bar, 20, "the offer of a reload")
        self.assertRegex(bar["text"], self.NOT_BACK)
        self.assertTrue(bar["reload_button"], bar)

    def test_a_page_whose_own_request_is_answered_is_not(self):
        url = self.silence_then_answers()
        # The page's own fetch, answered by its server.
        self.channel.command("response_received", uri=url + "api/values", status=200)
        deadline = time.monotonic() + 15
        while time.monotonic() < deadline:
            self.assertIsNone(self.shown_bar(), "a bar for a page that came back")
            time.sleep(1)


class OperatorStation(ProgramOnStandin):
    """The engine's own browser features are off on an operator station: the status bar, the
    browser's keys, swipe navigation and pinch zoom; its context menu keeps the editing items
    only; F5 and Ctrl+R are the program's reload."""

    VK_F3, VK_F5, VK_P, VK_R = 0x72, 0x74, ord("P"), ord("R")
    KEY_DOWN, KEY_UP = 0, 1

    def test_the_settings_are_put_before_the_first_page(self):
        self.channel.event("navigation_completed", id=1)
        navigate_at, _ = self.channel.event("navigate")
        wanted = {"IsStatusBarEnabled": False, "AreBrowserAcceleratorKeysEnabled": False,
                  "IsPinchZoomEnabled": False, "IsSwipeNavigationEnabled": False}
        put = {r["name"]: r["value"] for r in self.channel.records[:navigate_at]
               if r.get("event") == "setting" and r["name"] in wanted}
        self.assertEqual(put, wanted)
        self.assertEqual({k: v for k, v in self.channel.command("state")["webview"]["settings"].items()
                          if k in wanted}, wanted)

    def test_the_context_menu_keeps_only_the_editing_items(self):
        self.go_to_scada_server()
        # (the engine's menu, what is left of it, taken over so that none shows)
        cases = [
            # The page's own menu: nothing of it stays, and none is shown.
            (["back", "forward", "reload", "separator", "saveAs", "print", "createQrCode",
              "separator", "inspectElement"], [], True),
            # A text field's.
            (["spellCheck", "spellCheck", "separator", "undo", "redo", "separator", "cut", "copy",
              "paste", "pasteAndMatchStyle", "separator", "selectAll", "separator",
              "submenu:writingDirection", "inspectElement"],
             ["spellCheck", "spellCheck", "separator", "undo", "redo", "separator", "cut", "copy",
              "paste", "pasteAndMatchStyle", "separator", "selectAll"], False),
            # A selection inside a link.
            (["openLinkInNewWindow", "saveLinkAs", "copyLinkLocation", "separator", "copy",
              "separator", "share", "print", "separator", "inspectElement"], ["copy"], False),
            # An image.
            (["saveImageAs", "copyImage", "copyImageLocation", "separator", "inspectElement"],
             [], True),
        ]
        for items, remaining, handled in cases:
            with self.subTest(items=items):
                reply = self.channel.command("context_menu", items=items)
                self.assertEqual((reply["remaining"], reply["handled"]), (remaining, handled))

    def press(self, key, kind=KEY_DOWN, **modifiers):
        return self.channel.command("accelerator_key", key=key, kind=kind, **modifiers)["handled"]

    def test_f5_and_ctrl_r_reload_and_no_other_key_is_taken(self):
        url = self.go_to_scada_server()
        for key, modifiers in ((self.VK_F5, {}), (self.VK_R, {"ctrl": True})):
            with self.subTest(key=key, **modifiers):
                before = len(self.channel.records)
                self.assertTrue(self.press(key, **modifiers), "the engine would see the key too")
                # The page shown last, loaded again.
                self.channel.event("navigate", after=before, uri=url, timeout=10)
                _, request = self.channel.event("request", after=before, uri=url)
                self.channel.command("respond", navigation=request["id"], status=200)
                self.channel.event("navigation_completed", after=before, id=request["id"])
        before = len(self.channel.records)
        others = [(self.VK_F5, self.KEY_UP, {}), (self.VK_R, self.KEY_DOWN, {}),
                  (self.VK_F5, self.KEY_DOWN, {"shift": True}),
                  (self.VK_F5, self.KEY_DOWN, {"ctrl": True}),
                  (self.VK_R, self.KEY_DOWN, {"ctrl": True, "shift": True}),
                  (self.VK_R, self.KEY_DOWN, {"ctrl": True, "alt": True}),
                  (self.VK_P, self.KEY_DOWN, {"ctrl": True}), (self.VK_F3, self.KEY_DOWN, {})]
        for key, kind, modifiers in others:
            with self.subTest(key=key, kind=kind, **modifiers):
                self.assertFalse(self.press(key, kind, **modifiers))
        # A held reload key: its repeats (down before) are taken from the page too, and reload
        # nothing.
        for key, modifiers in ((self.VK_F5, {}), (self.VK_R, {"ctrl": True})):
            for _ in range(3):
                with self.subTest("held", key=key, **modifiers):
                    self.assertTrue(self.press(key, repeat=True, **modifiers))
        # F5 once more, the barrier: the keys' events are handled on the UI thread in the order
        # pressed and the program reloads while handling one (or on its queue after), so once
        # this press's reload is in, whatever an earlier key started would be in before it.
        barrier = len(self.channel.records)
        self.assertTrue(self.press(self.VK_F5))
        reload_at, _ = self.channel.event("navigate", after=barrier, timeout=10)
        self.assertEqual([r for r in self.channel.records[before:reload_at]
                          if r.get("event") in ("reload", "navigate")], [])

    def test_f5_on_the_outage_page_tries_the_server_again_at_once(self):
        url, go, before = self.load_scada_server()
        self.channel.command("respond", navigation=go, web_error=CANNOT_CONNECT)
        _, navigate = self.channel.event("navigate", after=before)
        self.channel.event("content_loading", after=before, uri=navigate["uri"])
        pressed = len(self.channel.records)
        self.assertTrue(self.press(self.VK_F5))
        # At once, not after the first retry's 2 s.
        _, retry = self.channel.wait_for(lambda r: r.get("event") == "execute_script" and
                                         r["script"] != PROBE_SCRIPT, after=pressed, timeout=1.5)
        self.assertEqual(retry["script"], "location.replace(%s)" % json.dumps(url))


class EngineRecovery(ProgramOnStandin):
    """The engine's host (the browser process) gone, the page's renderer hung: the program
    makes what was lost anew and shows the SCADA page again."""

    VIEW_OBJECTS = {"CoreWebView2Environment": 1, "CoreWebView2Controller": 1, "CoreWebView2": 1,
                    "Settings": 1}

    def set_up(self, made):
        """What the program gave the web view made at record `made` before sending it anywhere:
        its page scripts, filters and settings, in order."""
        navigate, _ = self.channel.event("navigate", after=made, timeout=30)
        return [{k: v for k, v in r.items() if k != "id"} for r in self.channel.records[made:navigate]
                if r.get("event") in ("add_script", "add_filter", "setting")]

    def set_up_again(self, after):
        """A web view made after record `after`, set up as the first one was, then sent to the
        SCADA page the window was on; that page shown. Returns where the view was made."""
        url = scada_url()
        made, _ = self.channel.event("controller_created", after=after, timeout=60)
        first, _ = self.channel.event("controller_created")
        self.assertEqual(self.set_up(made), self.set_up(first))
        _, navigate = self.channel.event("navigate", after=made, timeout=30)
        self.assertEqual(navigate["uri"], url, "not the SCADA page the window was on")
        _, request = self.channel.event("request", after=made, uri=url)
        self.channel.command("respond", navigation=request["id"], status=200)
        _, completed = self.channel.event("navigation_completed", after=made, id=request["id"])
        self.assertTrue(completed["success"])
        self.assertEqual(self.channel.command("state")["webview"]["source"], url)
        return made

    def wait_for_live_objects(self, expected, timeout=15):
        """The stand-in's objects the program holds, once they are as expected (a timer of a
        closed view may hold it a moment longer)."""
        deadline = time.monotonic() + timeout
        while True:
            live = self.channel.command("state")["live"]
            if live == expected or time.monotonic() > deadline:
                return live
            time.sleep(0.5)

    def check_the_bridge_answers(self, made):
        """The page scripts of the view made at `made`, run as the SCADA page's, reach the program."""
        page = standin.Page(self.channel)
        self.addCleanup(page.close)
        page.load(scada_url(), after=made)
        self.assertIsNone(page.eval("window.__TESSMAREN_IPC__.invoke('request_attention')"))
        page.close()

    def test_browser_exit_makes_a_new_engine_and_shows_the_scada_page_again(self):
        self.go_to_scada_server()
        delays = []
        for exit_number in (1, 2, 3):
            before = len(self.channel.records)
            started = time.monotonic()
            self.channel.command("process_failed", kind=BROWSER_PROCESS_EXITED)
            _, closed = self.channel.event("controller_closed", after=before)
            self.assertEqual(closed["by"], "browser_exit")
            # Found anew and made anew: a new environment (the runtime's entry point called again),
            # then a controller and web view in it.
            _, created = self.channel.event("environment_created", after=before, timeout=60)
            delays.append(time.monotonic() - started)
            self.assertEqual(created["serial"], exit_number + 1)
            made = self.set_up_again(before)
            self.check_the_bridge_answers(made)
            # Nothing was asked of the closed objects; the old ones are all released.
            self.assertEqual(self.channel.events("call_on_closed"), [])
            self.assertEqual(self.wait_for_live_objects(self.VIEW_OBJECTS), self.VIEW_OBJECTS)
        self.assertEqual(self.channel.events("wrong_thread"), [])
        self.assertEqual(self.channel.events("unsupported"), [])
        # Each exit waits longer than the one before it (the backoff).
        self.assertLess(delays[0], delays[2], delays)
        self.assertIsNone(self.program.poll(), "the program ended: %r" % self.read_stderr())
        self.assertEqual(self.read_stderr(), "")

    def test_an_engine_that_cannot_be_made_is_tried_again_later(self):
        self.go_to_scada_server()
        before = len(self.channel.records)
        # The runtime refuses the next two environments (being updated, say).
        self.channel.command("fail_environments", count=2)
        self.channel.command("process_failed", kind=BROWSER_PROCESS_EXITED)
        first_failure, _ = self.channel.event("environment_failed", after=before, timeout=60)
        second_failure, _ = self.channel.event("environment_failed", after=first_failure + 1, timeout=60)
        self.assertIsNone(self.program.poll(), "the program ended: %r" % self.read_stderr())
        self.set_up_again(second_failure)
        self.assertEqual(self.channel.events("call_on_closed"), [])
        self.assertEqual(probe(self.desktop, "Error", 2000)[0], 1, "a dialog is shown")
        self.assertIsNone(self.program.poll(), "the program ended: %r" % self.read_stderr())
        self.assertEqual(self.read_stderr(), "")

    def test_a_short_busy_spell_changes_nothing(self):
        self.go_to_scada_server()
        before = len(self.channel.records)
        # Two reports 8 s apart: longer than the shell's probe interval, well short of the grace.
        self.channel.command("hang", interval_ms=8000)
        first, _ = self.channel.event("unresponsive_reported", after=before)
        self.channel.event("unresponsive_reported", after=first + 1, timeout=15)
        recovered = len(self.channel.records)
        self.channel.command("recover")
        # Not a wait: the span the recovered page must be left alone over. Longer than the
        # shell's probe interval (probe_interval, 1.5 s): a probe tick runs after the recovery, and
        # a recovery it started would be in by the end (after the backoff's first delay).
        time.sleep(8)
        self.assertEqual([r for r in self.channel.records[before:] if r.get("event") in (
            "reload", "navigate", "controller_closed", "create_controller", "create_environment")], [])
        self.assertFalse(self.channel.command("state")["webview"]["hung"])
        # The shell's probes went unanswered while the page hung, and were answered after.
        probes = [r for r in self.channel.records[before:recovered]
                  if r.get("event") == "execute_script" and r["script"] == PROBE_SCRIPT]
        self.assertTrue(probes and all(r["hung"] for r in probes), probes)
        self.assertEqual([r for r in self.channel.records[before:recovered]
                          if r.get("event") == "execute_script_completed"], [])
        answered = [r for r in self.channel.records[recovered:]
                    if r.get("event") == "execute_script_completed" and r["ok"]]
        self.assertGreaterEqual(len(answered), len(probes))
        self.assertIsNone(self.program.poll(), "the program ended: %r" % self.read_stderr())

    def test_a_page_unresponsive_past_the_grace_period_gets_a_new_web_view(self):
        self.go_to_scada_server()
        before = len(self.channel.records)
        started = time.monotonic()
        self.channel.command("hang", interval_ms=3000)
        closed_at, closed = self.channel.event("controller_closed", after=before,
                                               timeout=GRACE_PERIOD + 30)
        waited = time.monotonic() - started
        self.assertEqual(closed["by"], "program")
        self.assertGreater(waited, GRACE_PERIOD * 0.9)
        reports = [r for r in self.channel.records[before:closed_at]
                   if r.get("event") == "unresponsive_reported"]
        self.assertGreaterEqual(len(reports), GRACE_PERIOD // 3 - 1)
        # Nothing asked of the hung page in the meantime would have brought it back.
        self.assertEqual([r for r in self.channel.records[before:closed_at]
                          if r.get("event") in ("reload", "navigate")], [])
        # In the same environment, set up as at start, on the SCADA page.
        self.set_up_again(closed_at)
        self.assertEqual([r for r in self.channel.records[before:] if r.get("event") == "create_environment"], [])
        self.assertEqual(self.channel.command("state")["environments_made"], 1)
        self.assertEqual(self.channel.events("call_on_closed"), [])
        self.assertEqual(self.wait_for_live_objects(self.VIEW_OBJECTS), self.VIEW_OBJECTS)
        self.assertIsNone(self.program.poll(), "the program ended: %r" % self.read_stderr())


class RefusedSetUp(ProgramOnStandin):
    """A runtime that refuses one of the handlers, settings or interfaces the window's rules
    stand on: the page is never shown (no navigation at all), the program prints one line
    naming what was refused and ends with 101. Pinch zoom, a nicety, may be missing."""

    def start_first_program(self):
        """Each case starts the program with its own refusal."""

    def test_a_refused_rule_keeps_the_page_from_being_shown(self):
        cases = [
            ("add_NavigationStarting", "the navigation handler (NavigationStarting)"),
            ("add_NewWindowRequested", "the new window handler (NewWindowRequested)"),
            ("add_DownloadStarting", "the download handler (DownloadStarting)"),
            ("add_ScriptDialogOpening", "the script dialog handler (ScriptDialogOpening)"),
            ("add_WebMessageReceived", "the page message handler (WebMessageReceived)"),
            ("add_BasicAuthenticationRequested",
             "the sign-in handler (BasicAuthenticationRequested)"),
            ("add_ServerCertificateErrorDetected",
             "the certificate error handler (ServerCertificateErrorDetected)"),
            ("add_ContextMenuRequested", "the context menu handler (ContextMenuRequested)"),
            ("add_ContainsFullScreenElementChanged",
             "the fullscreen handler (ContainsFullScreenElementChanged)"),
            ("ICoreWebView2_11", "the context menu handler (ICoreWebView2_11): the runtime lacks it"),
            ("AddWebResourceRequestedFilter",
             "the program's content address (AddWebResourceRequestedFilter)"),
            ("ICoreWebView2Settings3",
             "the browser keys setting (ICoreWebView2Settings3): the runtime lacks it"),
            ("put_AreBrowserAcceleratorKeysEnabled", "the browser keys setting"),
            ("ICoreWebView2Settings6",
             "the swipe navigation setting (ICoreWebView2Settings6): the runtime lacks it"),
            ("put_AreDefaultScriptDialogsEnabled", "the script dialog setting"),
        ]
        for refused, named in cases:
            with self.subTest(refused=refused):
                self.start_program(TESSMAREN_STANDIN_REFUSE=refused)
                self.assertEqual(self.program.wait(timeout=60), 101)
                self.assertTrue(self.channel.events("refused"), "the runtime was not asked")
                self.assertEqual(self.channel.events("navigate"), [], "a page was loaded")
                lines = self.read_stderr().splitlines()
                self.assertEqual(len(lines), 1, lines)
                self.assertTrue(lines[0].startswith(
                    "Failed to setup app: the WebView2 runtime refused " + named), lines[0])

    def test_without_pinch_zoom_the_page_is_shown(self):
        self.start_program(TESSMAREN_STANDIN_REFUSE="ICoreWebView2Settings5")
        self.go_to_scada_server()
        self.assertTrue(self.channel.events("refused"))
        self.assertIsNone(self.program.poll(), "the program ended: %r" % self.read_stderr())
        self.assertEqual(self.read_stderr(), "")


if __name__ == "__main__":
    unittest.main()
