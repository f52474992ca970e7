"""Desktop notifications as the SCADA page asks for them and as the desktop's
notification server receives them: the page command notify, the page's own
Notification object (which shows nothing), a desktop whose notification
server is missing or refuses, and the body as servers with and without markup
show it."""

import itertools
import json
import os
import sys
import time
import unittest
import xml.etree.ElementTree as ElementTree

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import Desktop, page_html  # noqa: E402
from procs import wait_until  # noqa: E402
sys.path.insert(1, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import program_constants  # noqa: E402
from gi.repository import GLib  # noqa: E402

APP_NAME = "Tessmaren"
DESKTOP_ENTRY = "com.tessmaren.runtime"
# The page's call answers without waiting for the notification server.
PROMPT = 5.0
ACL_REFUSAL = "Command notification|{} not allowed by ACL"

# Read by the page's own first script, before anything of the test runs in it.
PERMISSION_AT_START = "window.__permissionAtStart = String(Notification.permission);"

_serial = itertools.count(1)


# The notification stand-in's control object (dbus_services.py).
NOTIFICATION_CONTROL = ("org.freedesktop.Notifications", "/Test",
                        "org.tessmaren.Test.Notifications")


def unique(text):
    return f"{text} #{next(_serial)}"


# The program shows at most 10 notifications within any 2 s and sums the rest up
# (test_alarm.py); one call every 0.21 s stays below that, so each call here is
# shown as itself.
PACE = 0.21
# The span those 10 are counted over (NotificationPace::span), in s.
BURST_SPAN = program_constants.seconds("shell/core/notification_pace.h", "span")
_last_call = [0.0]


def paced():
    wait = _last_call[0] + PACE - time.monotonic()
    if wait > 0:
        time.sleep(wait)
    _last_call[0] = time.monotonic()


def notify_call(server, title, body, timeout=PROMPT):
    """The result report of the page's notify call with title and body."""
    paced()
    return server.invoke("notify", {"title": title, "body": body}, timeout=timeout)


class NotifyWithNotificationServer(unittest.TestCase):
    """One program start on a desktop with a recording notification server."""

    @classmethod
    def setUpClass(cls):
        cls.desk = Desktop()
        cls.desk.__enter__()
        cls.addClassCleanup(cls.desk.__exit__, None, None, None)
        cls.server = cls.desk.server
        cls.server.set_page("/", page_html(script=PERMISSION_AT_START))
        cls.app = cls.desk.start_app()
        cls.window = cls.app.window()
        cls.load = cls.server.wait_for_load()

    # -- helpers -----------------------------------------------------------

    def notified(self, after=0):
        return self.desk.notifications.records("notify")[after:]

    def mark(self):
        return len(self.notified())

    def assert_answered_null(self, report):
        self.assertEqual(report["outcome"], "ok", f"the page's notify call failed: {report}")
        self.assertIsNone(report["value"])

    def notify_and_receive(self, title, body):
        """notify from the page; the one Notify the server then receives."""
        mark = self.mark()
        self.assert_answered_null(notify_call(self.server, title, body))
        wait_until(lambda: self.notified(mark), 10,
                   f"a Notify for the page's notify({title!r}, {body!r})")
        return self.notified(mark)[0]

    def others_after_control(self, mark):
        """Notifications received since mark other than a control notification sent
        now, once that control one has arrived (so anything sent before it has had
        the time to arrive too)."""
        control = unique("control")
        self.assert_answered_null(notify_call(self.server, control, "control"))
        wait_until(lambda: any(r["summary"] == control for r in self.notified(mark)), 10,
                   "the control notification")
        return [r for r in self.notified(mark) if r["summary"] != control]

    # -- notify ------------------------------------------------------------

    def test_notify_shows_one_silent_short_notification_of_the_program(self):
        mark = self.mark()
        title, body = unique("Pumpe 3"), "Druck zu hoch"
        record = self.notify_and_receive(title, body)
        self.assertEqual((record["summary"], record["body"]), (title, body))
        self.assertEqual(record["app_name"], APP_NAME)
        self.assertEqual(record["replaces_id"], 0, "a new notification, never a replacement")
        self.assertEqual(record["app_icon"], "")
        self.assertEqual(record["actions"], ["default", "Open SCADA"],
                         "a click on the notification brings the window back, no buttons")
        self.assertEqual(record["hints"], {"suppress-sound": True,
                                           "desktop-entry": DESKTOP_ENTRY})
        self.assertEqual(record["hint_types"], {"suppress-sound": "b", "desktop-entry": "s"})
        self.assertGreater(record["expire_timeout"], 0, "a timeout of the program's own")
        self.assertLessEqual(record["expire_timeout"], 10000, "a short display time")
        same = [r for r in self.others_after_control(mark) if r["summary"] == title]
        self.assertEqual(len(same), 1, f"one notify, one notification: {same}")

    def test_texts_arrive_as_the_page_passed_them_within_the_limits(self):
        # (name, title, body, the title shown, the body shown; None: as passed)
        cases = [
            ("empty texts: the product name is not put in", "", "", None, None),
            ("markup and quotes", "<b>Alarm</b> & 'Kessel' \"2\"", "a < b > c & d ' \" </body>",
             None, None),
            ("entities stay entities", "&amp; &lt;", "&#x41; &quot;", None, None),
            ("non-ASCII", "Überdruck ⚠", "Kessel 2: 12,5 bar – Grenzwert überschritten 🔥",
             None, None),
            # A title is one line; a body keeps its line breaks and tabs. Other
            # control characters are dropped.
            ("line breaks, tabs and control characters", "Zeile 1\nZeile 2\x07",
             "\tEinzug\r\nEnde\x1b[0m\x7f", "Zeile 1Zeile 2", "\tEinzug\nEnde[0m"),
            # Cut to 1 KiB and 16 KiB of UTF-8, between characters.
            ("long texts are cut", "T" * 2000, "B" * 20000, "T" * 1024, "B" * 16384),
            ("long texts are cut between characters", "ä" * 600, "€" * 6000, "ä" * 512,
             "€" * 5461),
        ]
        for name, title, body, shown_title, shown_body in cases:
            with self.subTest(name):
                record = self.notify_and_receive(title, body)
                self.assertEqual(record["summary"], title if shown_title is None else shown_title)
                self.assertEqual(record["body"], body if shown_body is None else shown_body)

    def test_two_calls_in_a_row_give_two_notifications(self):
        mark = self.mark()
        first, second = unique("Erste"), unique("Zweite")
        # Not a wait: the span over which the program counts a burst passes since the
        # earlier calls (and PACE more), so both calls come within a burst of their own.
        time.sleep(BURST_SPAN + PACE)
        ids = [self.server.send({"kind": "invoke", "cmd": "notify",
                                 "args": {"title": title, "body": title + " body"}})
               for title in (first, second)]
        for command_id in ids:
            self.assert_answered_null(self.server.result(command_id, PROMPT))
        wait_until(lambda: {first, second} <= {r["summary"] for r in self.notified(mark)},
                   10, "both notifications")
        received = sorted((r["summary"], r["body"]) for r in self.notified(mark))
        self.assertEqual(received, sorted([(first, first + " body"),
                                           (second, second + " body")]))

    def test_notify_while_the_window_is_hidden_leaves_it_hidden(self):
        x = self.desk.x
        x.close(self.window)
        try:
            wait_until(lambda: not x.viewable(self.window), 10, "the closed window to hide")
            title = unique("Versteckt")
            record = self.notify_and_receive(title, "im Hintergrund")
            self.assertEqual(record["summary"], title)
            # A later round trip through the page: whatever the notification
            # might have done to the window has been done by now.
            self.assertEqual(self.server.eval("document.title", timeout=PROMPT)["outcome"], "ok")
            self.assertFalse(x.viewable(self.window), "the notification showed the window")
            self.assertTrue(self.app.running())
        finally:
            self.app.tray_item().click("Open SCADA")
            wait_until(lambda: x.viewable(self.window), 10, "the window to come back")

    def test_a_click_on_the_notification_brings_the_window_back_and_nothing_else_does(self):
        """The server's click (ActivationToken, then ActionInvoked "default") on one
        of the program's notifications brings the window back and to the front, as
        "Open SCADA" does; another action, or a click on a notification of some other
        program's, leaves it where it is."""
        x = self.desk.x

        def click(notification_id, action):
            self.desk.bus.call(*NOTIFICATION_CONTROL, "Click",
                               GLib.Variant("(uss)", (notification_id, action, "")))

        def back():
            return x.viewable(self.window) and x.active_window() == self.window

        title = unique("Pumpe 7")
        record = self.notify_and_receive(title, "Störung")
        other = self.desk.start_other_window("In front of the program")
        try:
            for case, put_away in (("another window in front", lambda: x.activate(other)),
                                   ("hidden", lambda: x.close(self.window))):
                with self.subTest(case):
                    put_away()
                    wait_until(lambda: not back(), 10, "the window out of the way")
                    click(record["id"], "other-action")
                    click(record["id"] + 1000, "default")
                    # A later round trip through the page: the clicks have been
                    # handled (or not) by now.
                    self.assertEqual(
                        self.server.eval("document.title", timeout=PROMPT)["outcome"], "ok")
                    self.assertFalse(back(), "a click that is not the program's took effect")
                    click(record["id"], "default")
                    wait_until(back, 10, "the clicked notification to bring the window back")
        finally:
            if not x.viewable(self.window):
                self.app.tray_item().click("Open SCADA")
            wait_until(lambda: x.viewable(self.window), 10, "the window to come back")

    # -- the page's Notification object -----------------------------------

    def test_standard_notification_constructor_shows_nothing(self):
        mark = self.mark()
        title = unique("Standard")
        # The refusal is left unhandled in the page: catch it as the page's
        # unhandledrejection event to see why nothing was shown.
        report = self.server.eval("""(async () => {
            const refused = new Promise((resolve) => {
              const onRejection = (e) => {
                window.removeEventListener('unhandledrejection', onRejection);
                e.preventDefault();
                const why = e.reason;
                resolve(typeof why === 'string' ? why : String(why && why.message));
              };
              window.addEventListener('unhandledrejection', onRejection);
              setTimeout(() => resolve('no rejection within 5 s'), 5000);
            });
            const options = {body: 'b'};
            const n = new Notification(%s, options);
            return {title: options.title, body: options.body, frozen: Object.isFrozen(options),
                    close: typeof n.close, onclick: 'onclick' in n, refused: await refused};
        })()""" % _js_string(title), timeout=10)
        self.assertEqual(report["outcome"], "ok", report)
        value = report["value"]
        self.assertEqual(value["title"], title, "the options object carries the title")
        self.assertEqual(value["body"], "b")
        self.assertTrue(value["frozen"], "the options object is frozen")
        self.assertEqual((value["close"], value["onclick"]), ("undefined", False),
                         "the object has none of the standard members")
        self.assertEqual(value["refused"], ACL_REFUSAL.format("show"))
        self.assertEqual(self.others_after_control(mark), [],
                         "the standard Notification constructor showed a notification")

    def test_permission_is_denied_and_read_only(self):
        report = self.server.eval("""(() => {
            const before = Notification.permission;
            let thrown = null;
            try { Notification.permission = 'granted'; } catch (e) {
              thrown = {isError: e instanceof Error, name: e.name, message: e.message};
            }
            return {atStart: window.__permissionAtStart, before: before, thrown: thrown,
                    after: Notification.permission};
        })()""", timeout=PROMPT)
        self.assertEqual(report["outcome"], "ok", report)
        value = report["value"]
        self.assertEqual(value["atStart"], "denied", "read by the page's first script")
        self.assertEqual(value["before"], "denied")
        self.assertEqual(value["thrown"], {"isError": True, "name": "Error",
                                           "message": "Readonly property"})
        self.assertEqual(value["after"], "denied")

    def test_request_permission_is_refused_and_permission_stays_denied(self):
        report = self.server.eval("Notification.requestPermission()", timeout=PROMPT)
        self.assertEqual(report["outcome"], "err", report)
        self.assertEqual(report["error"], ACL_REFUSAL.format("request_permission"))
        self.assertEqual(self.server.eval("Notification.permission", timeout=PROMPT)["value"],
                         "denied")


class NotifyWithoutNotificationServer(unittest.TestCase):
    def test_notify_answers_null_and_the_program_keeps_working(self):
        with Desktop(notifications=False) as desk:
            app = desk.start_app()
            app.window()
            desk.server.wait_for_load()
            self.assertFalse(desk.bus.has_owner("org.freedesktop.Notifications"))
            for title in ("Ohne Server", "Noch einmal"):
                report = notify_call(desk.server, title, "niemand hört zu")
                self.assertEqual((report["outcome"], report["value"]), ("ok", None), report)
            report = desk.server.invoke("request_attention", timeout=PROMPT)
            self.assertEqual((report["outcome"], report["value"]), ("ok", None), report)
            self.assertTrue(app.running())


class NotifyWithRefusingNotificationServer(unittest.TestCase):
    def test_notify_answers_null_and_works_once_a_server_accepts(self):
        with Desktop(notify_options=("--fail-notify",)) as desk:
            app = desk.start_app()
            app.window()
            desk.server.wait_for_load()
            notifications = desk.notifications
            for title in ("Abgelehnt", "Wieder abgelehnt"):
                report = notify_call(desk.server, title, "Server sagt nein")
                self.assertEqual((report["outcome"], report["value"]), ("ok", None), report)
                notifications.wait_for(
                    lambda r, t=title: r["event"] == "notify" and r["summary"] == t, 10)
            report = desk.server.invoke("request_attention", timeout=PROMPT)
            self.assertEqual((report["outcome"], report["value"]), ("ok", None), report)

            # The server is replaced by one that accepts: the next notify is shown.
            notifications.stop()
            wait_until(lambda: not desk.bus.has_owner("org.freedesktop.Notifications"), 10,
                       "the refusing server to leave the bus")
            notifications.options = []
            notifications.start()
            report = notify_call(desk.server, "Angenommen", "jetzt geht es")
            self.assertEqual((report["outcome"], report["value"]), ("ok", None), report)
            record = notifications.wait_for(
                lambda r: r["event"] == "notify" and r["summary"] == "Angenommen", 10)
            self.assertEqual(record["body"], "jetzt geht es")
            self.assertTrue(app.running())


# What a server lists in GetCapabilities: bodies shown as plain text, or bodies
# rendered as markup.
PLAIN_SERVER = ("body",)
MARKUP_SERVER = ("body", "body-markup")
SERVER_NAME = "org.freedesktop.Notifications"

# The page's texts, each sent as both title and body.
PAGE_TEXTS = [
    ("plain", "Druck zu hoch: Kessel 2 bei 12,5 bar, Grenzwert überschritten ⚠"),
    ("every special character", "<b>Tank</b> & 'x' \"q\" a<b c>d & <a href=\"x\">link</a>"),
    ("entities already in the text",
     "&amp; &lt;i&gt; &#x41; &#65; &quot; &apos; &nbsp; &bogus; &amp"),
    ("markup and an entity together", "<b>Tank</b> & 'x' &amp; \"q\""),
]


def capabilities_option(capabilities):
    return "--capabilities=" + ",".join(capabilities)


def shown_by_markup_server(body):
    """The text a server that renders markup shows for body (the entities decoded);
    fails when the body holds markup of its own or is not well formed."""
    try:
        element = ElementTree.fromstring(f"<body>{body}</body>")
    except ElementTree.ParseError as error:
        raise AssertionError(f"not well-formed markup ({error}): {body!r}") from None
    if len(element):
        raise AssertionError(f"the body holds markup: {body!r}")
    return element.text or ""


def receive_notify(desk, title, body):
    """notify from the page; the one Notify the server then receives."""
    service = desk.notifications
    mark = len(service.records("notify"))
    report = notify_call(desk.server, title, body)
    if (report["outcome"], report["value"]) != ("ok", None):
        raise AssertionError(f"the page's notify call failed: {report}")
    wait_until(lambda: service.records("notify")[mark:], 10,
               f"a Notify for the page's notify({title!r}, {body!r})")
    return service.records("notify")[mark]


def restart_notification_server(desk, options):
    """The notification server ends and another takes its name: a new owner."""
    service = desk.notifications
    service.stop()
    wait_until(lambda: not desk.bus.has_owner(SERVER_NAME), 10,
               "the notification server to leave the bus")
    service.options = list(options)
    service.start()


def capability_questions(service, sender, after):
    return [r for r in service.records()[after:]
            if r["event"] == "get_capabilities" and r["sender"] == sender]


class BodyAsTheServerShowsIt(unittest.TestCase):
    """The page's texts reach a server that shows bodies as plain text unchanged, and
    one that renders markup in the body escaped, so that either shows them literally;
    the summary is plain text on both. Each server is asked for its capabilities once,
    and a new owner of the server's name (a restart with other capabilities, in both
    directions) is asked anew."""

    def test_each_text_on_each_server_and_after_each_change_of_owner(self):
        servers = [MARKUP_SERVER, PLAIN_SERVER, MARKUP_SERVER]
        with Desktop(notify_options=(capabilities_option(servers[0]),)) as desk:
            app = desk.start_app()
            app.window()
            desk.server.wait_for_load()
            service = desk.notifications
            for run, capabilities in enumerate(servers):
                mark = len(service.records())
                if run:
                    restart_notification_server(desk, [capabilities_option(capabilities)])
                senders = set()
                for name, text in PAGE_TEXTS:
                    with self.subTest(run=run, server=capabilities, text=name):
                        record = receive_notify(desk, text, text)
                        senders.add(record["sender"])
                        self.assertEqual(record["summary"], text, "the title is plain text")
                        body = record["body"]
                        if capabilities == MARKUP_SERVER:
                            self.assertEqual(shown_by_markup_server(body), text)
                            self.assertFalse(set(body) & set("<>'\""),
                                             f"special characters left unescaped: {body!r}")
                        else:
                            self.assertEqual(body, text)
                self.assertEqual(len(senders), 1, "one connection sends the notifications")
                questions = capability_questions(service, senders.pop(), mark)
                self.assertEqual(len(questions), 1,
                                 f"server {run} ({capabilities}) asked once for "
                                 f"{len(PAGE_TEXTS)} notifications: {questions}")
            self.assertTrue(app.running())


class BodyWhenTheServerDoesNotTellItsCapabilities(unittest.TestCase):
    def test_the_body_goes_as_it_is_and_the_next_notification_asks_again(self):
        """A server that renders markup but leaves GetCapabilities unanswered: each
        notification still arrives, with the page's body as it is, and is asked about
        again (no answer is kept)."""
        options = (capabilities_option(MARKUP_SERVER), "--hang-capabilities")
        with Desktop(notify_options=options) as desk:
            app = desk.start_app()
            app.window()
            desk.server.wait_for_load()
            text = "<b>Tank</b> & 'x' &amp; \"q\""
            senders = set()
            for n in (1, 2):
                record = receive_notify(desk, f"Alarm {n}", text)
                self.assertEqual((record["summary"], record["body"]), (f"Alarm {n}", text))
                senders.add(record["sender"])
            self.assertEqual(len(senders), 1)
            questions = capability_questions(desk.notifications, senders.pop(), 0)
            self.assertEqual(len(questions), 2, questions)
            self.assertTrue(app.running())


def _js_string(text):
    return json.dumps(text)


if __name__ == "__main__":
    unittest.main()
