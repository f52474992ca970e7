#include "shell/core/operator_station.h"

#include <algorithm>

namespace tessmaren::shell {
namespace {

bool keeps(ContextMenuItemKind kind, bool devtools) {
  switch (kind) {
    case ContextMenuItemKind::cut:
    case ContextMenuItemKind::copy:
    case ContextMenuItemKind::paste:
    case ContextMenuItemKind::paste_as_plain_text:
    case ContextMenuItemKind::select_all:
    case ContextMenuItemKind::undo:
    case ContextMenuItemKind::redo:
    case ContextMenuItemKind::spelling_suggestion:
      return true;
    case ContextMenuItemKind::inspect:
      return devtools;
    default:
      return false;
  }
}

}  // namespace

std::vector<bool> context_menu_items_to_keep(std::span<const ContextMenuItemKind> items,
                                             bool devtools) {
  std::vector<bool> kept(items.size(), false);
  // The separator waiting for a kept item after it, if one came since the
  // last kept item.
  constexpr std::size_t none = static_cast<std::size_t>(-1);
  std::size_t separator = none;
  bool any_kept = false;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i] == ContextMenuItemKind::separator) {
      if (any_kept && separator == none) separator = i;
      continue;
    }
    if (!keeps(items[i], devtools)) continue;
    if (separator != none) kept[separator] = true;
    separator = none;
    kept[i] = true;
    any_kept = true;
  }
  return kept;
}

bool shows_context_menu(const std::vector<bool>& kept) {
  return std::ranges::any_of(kept, [](bool k) { return k; });
}

bool is_reload_key(const KeyStroke& press) {
  if (press.alt || press.super || press.shift) return false;
  return (press.key == Key::f5 && !press.ctrl) || (press.key == Key::letter_r && press.ctrl);
}

bool reloads(const KeyStroke& press) {
  return is_reload_key(press) && !press.repeat;
}

bool HeldKeys::press(unsigned code) {
  if (std::ranges::find(down_, code) != down_.end()) return true;
  if (down_.size() == most_held) down_.erase(down_.begin());
  down_.push_back(code);
  return false;
}

void HeldKeys::release(unsigned code) {
  std::erase(down_, code);
}

}  // namespace tessmaren::shell
