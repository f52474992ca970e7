// The operator station's context menu and reload key, as both backends apply them.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "shell/core/operator_station.h"

namespace tessmaren::shell {
namespace {

using K = ContextMenuItemKind;

std::vector<bool> keep(std::vector<K> items, bool devtools = false) {
  return context_menu_items_to_keep(items, devtools);
}

TEST(OperatorStation, OnlyEditingItemsStayInTheContextMenu) {
  struct Case {
    K kind;
    bool kept;
  } cases[] = {
      {K::cut, true},
      {K::copy, true},
      {K::paste, true},
      {K::paste_as_plain_text, true},
      {K::select_all, true},
      {K::undo, true},
      {K::redo, true},
      {K::spelling_suggestion, true},
      {K::back, false},
      {K::forward, false},
      {K::reload, false},
      {K::stop, false},
      {K::save_page, false},
      {K::print, false},
      {K::inspect, false},
      {K::open_link, false},
      {K::open_link_in_new_window, false},
      {K::copy_link, false},
      {K::save_link, false},
      {K::open_image, false},
      {K::copy_image, false},
      {K::save_image, false},
      {K::media, false},
      {K::share, false},
      {K::qr_code, false},
      {K::emoji, false},
      {K::submenu, false},
      {K::other, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(keep({c.kind}), std::vector<bool>{c.kept}) << static_cast<int>(c.kind);
}

TEST(OperatorStation, InspectStaysOnlyWhileTheDeveloperToolsAreOn) {
  EXPECT_EQ(keep({K::copy, K::inspect}, true), (std::vector<bool>{true, true}));
  EXPECT_EQ(keep({K::copy, K::inspect}, false), (std::vector<bool>{true, false}));
  EXPECT_EQ(keep({K::print, K::save_page}, true), (std::vector<bool>{false, false}));
}

TEST(OperatorStation, SeparatorsStayOnlyBetweenItemsThatStay) {
  struct Case {
    std::vector<K> items;
    std::vector<bool> kept;
  } cases[] = {
      // A page's menu: nothing of it stays.
      {{K::back, K::forward, K::reload, K::separator, K::save_page, K::print, K::separator,
        K::inspect},
       {false, false, false, false, false, false, false, false}},
      // A text field's: the groups of editing items keep one separator between them.
      {{K::undo, K::redo, K::separator, K::cut, K::copy, K::paste, K::separator, K::select_all},
       {true, true, true, true, true, true, true, true}},
      // A selection on a link: copy alone, none of the separators around what goes.
      {{K::separator, K::open_link_in_new_window, K::copy_link, K::separator, K::copy, K::separator,
        K::print, K::separator},
       {false, false, false, false, true, false, false, false}},
      // Removed items between two groups leave one separator, not two.
      {{K::copy, K::separator, K::share, K::separator, K::qr_code, K::separator, K::paste},
       {true, true, false, false, false, false, true}},
      {{K::separator, K::separator}, {false, false}},
      {{}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(keep(c.items), c.kept);
}

TEST(OperatorStation, AMenuWithNothingLeftIsNotShown) {
  EXPECT_FALSE(shows_context_menu(keep({K::back, K::separator, K::print})));
  EXPECT_FALSE(shows_context_menu(keep({})));
  EXPECT_TRUE(shows_context_menu(keep({K::print, K::separator, K::copy})));
}

TEST(OperatorStation, TheReloadKeyIsF5OrCtrlRAloneAndReloadsWhenNewlyPressed) {
  struct Case {
    KeyStroke press;
    bool key, reload;
  } cases[] = {
      {{Key::f5}, true, true},
      {{Key::letter_r, true}, true, true},
      {{Key::letter_r}, false, false},                            // typing r
      {{Key::f5, true}, false, false},                            // Ctrl+F5
      {{Key::f5, false, true}, false, false},                     // Shift+F5
      {{Key::f5, false, false, true}, false, false},              // Alt+F5
      {{Key::f5, false, false, false, true}, false, false},       // Super+F5
      {{Key::letter_r, true, true}, false, false},                // Ctrl+Shift+R
      {{Key::letter_r, true, false, true}, false, false},         // Ctrl+Alt+R (AltGr)
      {{Key::letter_r, true, false, false, true}, false, false},  // Ctrl+Super+R
      {{Key::other, true}, false, false},
      {{Key::other}, false, false},
      // Held down: the keyboard's repeats are still the program's key, and
      // reload nothing more.
      {{Key::f5, false, false, false, false, true}, true, false},
      {{Key::letter_r, true, false, false, false, true}, true, false},
      {{Key::letter_r, false, false, false, false, true}, false, false},
      {{Key::f5, false, true, false, false, true}, false, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(std::pair(is_reload_key(c.press), reloads(c.press)), std::pair(c.key, c.reload))
        << static_cast<int>(c.press.key) << " ctrl " << c.press.ctrl << " shift " << c.press.shift
        << " alt " << c.press.alt << " super " << c.press.super << " repeat " << c.press.repeat;
}

// Presses and releases by key code, in the order a keyboard sends them, and
// whether each press is a repeat.
TEST(OperatorStation, AKeyHeldDownRepeatsUntilItIsReleased) {
  constexpr unsigned f5 = 71, r = 27, ctrl = 37;
  enum Step { press, release, lose_keyboard };
  struct Case {
    const char* what;
    std::vector<std::pair<Step, unsigned>> steps;
    std::vector<bool> repeats;  // one for each press
  } cases[] = {
      {"a tap, and another",
       {{press, f5}, {release, f5}, {press, f5}, {release, f5}},
       {false, false}},
      {"held: every press after the first repeats",
       {{press, f5}, {press, f5}, {press, f5}, {release, f5}, {press, f5}},
       {false, true, true, false}},
      {"Ctrl held, R tapped twice",
       {{press, ctrl}, {press, r}, {release, r}, {press, ctrl}, {press, r}, {release, r}},
       {false, false, true, false}},
      {"two keys held at once repeat each on its own",
       {{press, f5}, {press, r}, {press, f5}, {release, r}, {press, r}, {press, f5}},
       {false, false, true, false, true}},
      {"a release of a key never pressed changes nothing",
       {{release, r}, {press, f5}, {press, f5}},
       {false, true}},
      {"the keyboard lost while held: its release went elsewhere",
       {{press, f5}, {lose_keyboard, 0}, {press, f5}, {press, f5}},
       {false, false, true}},
  };
  for (const auto& c : cases) {
    HeldKeys held;
    std::vector<bool> repeats;
    for (auto [step, code] : c.steps) {
      if (step == press) repeats.push_back(held.press(code));
      if (step == release) held.release(code);
      if (step == lose_keyboard) held.clear();
    }
    EXPECT_EQ(repeats, c.repeats) << c.what;
  }
}

TEST(OperatorStation, ALostReleaseCostsOnePressOnceManyKeysCameAfter) {
  HeldKeys held;
  held.press(1);  // its release is lost
  for (unsigned code = 100; code < 200; ++code) {
    EXPECT_FALSE(held.press(code));
    held.release(code);
  }
  for (unsigned code = 200; code < 216; ++code) held.press(code);  // sixteen held at once
  EXPECT_FALSE(held.press(1)) << "the oldest key down is forgotten past sixteen";
}

}  // namespace
}  // namespace tessmaren::shell
