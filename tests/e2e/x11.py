"""Reading and driving X11 windows with the usual command-line tools.

Windows are X window ids (ints). Reads use xprop and xwininfo; user actions go
through the window manager (wmctrl, xdotool) as a desktop user's would.
"""

import re
import subprocess


def parse_ppm(data):
    """A binary PPM (P6, maximum value 255: "P6", width, height, maximum value, one
    blank each, then the pixels) as (width, height, RGB bytes)."""
    fields, at = [], 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        end = at
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[at:end])
        at = end
    width, height = int(fields[1]), int(fields[2])
    return width, height, data[at + 1:at + 1 + width * height * 3]


class X11:
    def __init__(self, display, env):
        self.display = display
        self._env = dict(env, DISPLAY=display)

    def _run(self, *argv, check=True):
        result = subprocess.run(argv, env=self._env, capture_output=True, text=True,
                                timeout=10)
        if check and result.returncode != 0:
            raise RuntimeError(f"{' '.join(argv)} failed ({result.returncode}): "
                               f"{result.stderr.strip()}")
        return result

    # -- properties --------------------------------------------------------

    def prop(self, window, name):
        """xprop's text for one property of window (None: the root), or None if unset."""
        target = ["-root"] if window is None else ["-id", str(window)]
        result = self._run("xprop", *target, name, check=False)
        if result.returncode != 0:
            return None  # the window is gone
        text = result.stdout
        first = text.splitlines()[0] if text else ""
        if not first or "not found" in first or "no such atom" in first:
            return None
        return text

    def window_ids(self, window, name):
        text = self.prop(window, name)
        return [int(w, 16) for w in re.findall(r"0x[0-9a-fA-F]+", text)] if text else []

    def cardinals(self, window, name):
        text = self.prop(window, name)
        if not text or "=" not in text:
            return []
        return [int(v) for v in re.findall(r"-?\d+", text.split("=", 1)[1])]

    def atoms(self, window, name):
        text = self.prop(window, name)
        if not text or "=" not in text:
            return []
        return [a.strip() for a in text.split("=", 1)[1].split(",") if a.strip()]

    def strings(self, window, name):
        text = self.prop(window, name)
        if not text or "=" not in text:
            return []
        return re.findall(r'"((?:[^"\\]|\\.)*)"', text.split("=", 1)[1])

    def exists(self, window):
        return self._run("xwininfo", "-id", str(window), check=False).returncode == 0

    # -- the window manager's view -----------------------------------------

    def client_list(self):
        """Windows the window manager manages (mapped or minimised, not withdrawn)."""
        return self.window_ids(None, "_NET_CLIENT_LIST")

    def active_window(self):
        ids = self.window_ids(None, "_NET_ACTIVE_WINDOW")
        return ids[0] if ids and ids[0] != 0 else None

    def wm_running(self):
        return bool(self.window_ids(None, "_NET_SUPPORTING_WM_CHECK"))

    def popup_menus(self):
        """Mapped pop-up menu windows (override-redirect, so never in the client list)."""
        listing = self._run("xwininfo", "-root", "-children").stdout
        ids = [int(w, 16) for w in re.findall(r"^\s+(0x[0-9a-fA-F]+)", listing, re.M)]
        return [w for w in ids if self.viewable(w) and
                "_NET_WM_WINDOW_TYPE_POPUP_MENU" in self.atoms(w, "_NET_WM_WINDOW_TYPE")]

    def windows_of_pid(self, pid):
        """Managed top-level windows whose _NET_WM_PID is pid."""
        return [w for w in self.client_list() if self.cardinals(w, "_NET_WM_PID") == [pid]]

    # -- one window --------------------------------------------------------

    def info(self, window):
        """xwininfo's fields: width, height, x, y (absolute), map_state."""
        result = self._run("xwininfo", "-id", str(window), check=False)
        if result.returncode != 0:
            return None
        text = result.stdout

        def field(label):
            m = re.search(rf"^\s*{label}:\s*(\S+)", text, re.M)
            return m.group(1) if m else None
        return {"width": int(field("Width")), "height": int(field("Height")),
                "x": int(field("Absolute upper-left X")),
                "y": int(field("Absolute upper-left Y")),
                "map_state": field("Map State")}

    def size(self, window):
        info = self.info(window)
        return (info["width"], info["height"]) if info else None

    def viewable(self, window):
        info = self.info(window)
        return bool(info) and info["map_state"] == "IsViewable"

    def title(self, window):
        names = self.strings(window, "_NET_WM_NAME") or self.strings(window, "WM_NAME")
        return names[0] if names else None

    def wm_class(self, window):
        return self.strings(window, "WM_CLASS")

    def min_size(self, window):
        """WM_NORMAL_HINTS minimum size, or None when the program sets none."""
        text = self.prop(window, "WM_NORMAL_HINTS") or ""
        m = re.search(r"minimum size: (\d+) by (\d+)", text)
        return (int(m.group(1)), int(m.group(2))) if m else None

    def max_size(self, window):
        text = self.prop(window, "WM_NORMAL_HINTS") or ""
        m = re.search(r"maximum size: (\d+) by (\d+)", text)
        return (int(m.group(1)), int(m.group(2))) if m else None

    def net_wm_state(self, window):
        """The _NET_WM_STATE atoms without their prefix, e.g. {"HIDDEN"}."""
        return {a.replace("_NET_WM_STATE_", "") for a in self.atoms(window, "_NET_WM_STATE")}

    def allowed_actions(self, window):
        return {a.replace("_NET_WM_ACTION_", "") for a in
                self.atoms(window, "_NET_WM_ALLOWED_ACTIONS")}

    def wm_state(self, window):
        """ICCCM WM_STATE: "Normal", "Iconic", "Withdrawn" or None (property absent)."""
        text = self.prop(window, "WM_STATE") or ""
        m = re.search(r"window state: (\w+)", text)
        return m.group(1) if m else None

    def minimised(self, window):
        return "HIDDEN" in self.net_wm_state(window) or self.wm_state(window) == "Iconic"

    def urgent(self, window):
        """The WM_HINTS urgency bit."""
        return "urgency hint bit is set" in (self.prop(window, "WM_HINTS") or "")

    def frame_extents(self, window):
        return self.cardinals(window, "_NET_FRAME_EXTENTS")

    # -- acting as the user ------------------------------------------------

    def close(self, window):
        """Ask the window manager to close the window (as its close button does)."""
        self._run("wmctrl", "-i", "-c", hex(window))

    def type_text(self, text):
        """Type text on the keyboard, into whichever window has the focus."""
        self._run("xdotool", "type", "--delay", "30", text)

    def click(self, window, x, y):
        """A left click at (x, y) inside the window, as the user's mouse would."""
        self._run("xdotool", "mousemove", "--window", str(window), str(x), str(y),
                  "click", "1")

    def right_click(self, window, x, y):
        """A right click at (x, y) inside the window."""
        self._run("xdotool", "mousemove", "--window", str(window), str(x), str(y),
                  "click", "3")

    def screenshot(self, window):
        """The window's client area as (width, height, RGB bytes), or None if it is gone."""
        result = subprocess.run(["import", "-window", str(window), "-depth", "8", "ppm:-"],
                                env=self._env, capture_output=True, timeout=20)
        if result.returncode != 0:
            return None
        return parse_ppm(result.stdout)

    def save_screenshot(self, window, path):
        self._run("import", "-window", str(window), path)

    def key(self, *keys):
        """Press keys (xdotool names: Return, Escape, ctrl+a) in the focused window."""
        self._run("xdotool", "key", "--delay", "50", *keys)

    def hold_key(self, key, repeats, modifier=None):
        """Hold a key down while the keyboard repeats it `repeats` times (presses of a key that
        is down already, as the server's auto-repeat sends them), then let it go."""
        steps = ["keydown", modifier] if modifier else []
        steps += ["keydown", key] + ["sleep", "0.1", "keydown", key] * repeats + ["keyup", key]
        steps += ["keyup", modifier] if modifier else []
        self._run("xdotool", *steps)

    def minimise(self, window):
        self._run("xdotool", "windowminimize", str(window))

    def activate(self, window):
        """Bring the window to the front and give it the focus, through the WM."""
        self._run("wmctrl", "-i", "-a", hex(window))

    def resize(self, window, width, height):
        """Ask for a new client size, as a user dragging the frame would."""
        self._run("wmctrl", "-i", "-r", hex(window), "-e", f"0,-1,-1,{width},{height}")
