"""The engine's context menu on an operator station: a right click on the page
shows none (back, reload, save, print, inspect are gone, and an empty menu is
not shown); in a text field the editing items still come up."""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import Desktop  # noqa: E402
from procs import wait_until  # noqa: E402

# A text field over the page's top left corner, focused and its text selected.
TEXT_FIELD = """(function () {
  var f = document.createElement('input');
  f.value = 'Tank 3 level';
  f.style = 'position: fixed; left: 0; top: 0; width: 300px; height: 40px; z-index: 9999';
  document.body.appendChild(f);
  f.focus(); f.select();
  return null;
})()"""


class ContextMenu(unittest.TestCase):
    def test_none_on_the_page_and_the_editing_items_in_a_text_field(self):
        with Desktop(notifications=False) as desk:
            server = desk.server
            window = desk.start_app().window()
            load = server.wait_for_load(path="/")
            desk.x.activate(window)
            wait_until(lambda: desk.x.active_window() == window, 5, "the window to be active")
            width, height = desk.x.size(window)
            desk.x.right_click(window, width // 2, height // 2)
            # An absence with no later event to wait for: a menu the engine showed over
            # the page would close again at the next click, before any check after it.
            time.sleep(2)
            self.assertEqual(desk.x.popup_menus(), [], "a menu over the page was shown")
            server.eval(TEXT_FIELD, page=load["page"])
            desk.x.right_click(window, 100, 20)
            wait_until(lambda: desk.x.popup_menus(), 5, "the text field's menu")
            desk.x.key("Escape")
            wait_until(lambda: not desk.x.popup_menus(), 5, "the menu to close")


if __name__ == "__main__":
    unittest.main()
