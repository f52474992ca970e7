// How the engine behaves on an operator station: the browser's own features
// a SCADA window has no use for are off, the same on every platform. The
// backends put these values into their engines and map their own context
// menu items and key presses to the plain values below.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace tessmaren::shell {

// The engine's settings, as plain values the backends put.
struct OperatorStationSettings {
  // No link-target or loading text over the page: it covers plant graphics.
  bool status_bar = false;
  // No Find, Print, Save, DevTools, zoom or back/forward keys; the reload
  // key is the program's own (is_reload_key), it brings back the outage page.
  bool browser_accelerator_keys = false;
  // A swipe on a touch panel neither leaves the page nor goes back.
  bool swipe_navigation = false;
  // A pinch on a touch panel does not scale the plant graphics.
  bool pinch_zoom = false;
};

inline constexpr OperatorStationSettings operator_station_settings{};

// What a context menu item does, as far as the rule tells items apart. A
// backend maps every item it does not know to `other`.
enum class ContextMenuItemKind {
  // Editing: what an operator needs in the page's forms.
  cut,
  copy,
  paste,
  paste_as_plain_text,
  select_all,
  undo,
  redo,
  spelling_suggestion,  // a replacement for the misspelt word under the pointer
  separator,
  // The browser's: the page, its links and media, the developer's tools.
  back,
  forward,
  reload,
  stop,
  save_page,
  print,
  inspect,
  open_link,
  open_link_in_new_window,
  copy_link,
  save_link,
  open_image,
  copy_image,
  save_image,
  media,
  share,
  qr_code,
  emoji,
  submenu,  // one whose items the rule is not asked about
  other,
};

// Which items of one menu stay, in the menu's order: the editing items, and
// Inspect while the developer tools are on (their keys are off with the
// browser's). A separator stays only between two items that stay.
std::vector<bool> context_menu_items_to_keep(std::span<const ContextMenuItemKind> items,
                                             bool devtools);

// A menu none of whose items stay is not shown at all.
bool shows_context_menu(const std::vector<bool>& kept);

// A key as the reload rule reads it.
enum class Key { f5, letter_r, other };

struct KeyStroke {
  Key key = Key::other;
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
  bool super = false;  // the Windows or Super key
  // The key was down already: the keyboard's auto-repeat, not a new press.
  bool repeat = false;
};

// F5 alone, or Ctrl+R alone, as in a browser: the program's key, new or
// repeated.
bool is_reload_key(const KeyStroke& press);

// Whether the press loads the page again (or tries the SCADA page again
// from the outage page): the reload key, newly pressed. A held key reloads
// once; its auto-repeated presses are still the program's key, and reload
// nothing.
bool reloads(const KeyStroke& press);

// The keys held down, by the platform's key code, where the platform tells
// an auto-repeated press from a new one only by the release between them: a
// press of a key that is down already is a repeat. Forgotten when the window
// loses the keyboard, as the releases then go elsewhere.
class HeldKeys {
 public:
  // Whether this press repeats one that was not released; the key is down
  // from here.
  bool press(unsigned code);
  void release(unsigned code);
  void clear() { down_.clear(); }

 private:
  // A hand holds few keys at once; past that the oldest is forgotten, so a
  // release that never came (a lost event) costs one press at most.
  static constexpr std::size_t most_held = 16;
  std::vector<unsigned> down_;
};

}  // namespace tessmaren::shell
