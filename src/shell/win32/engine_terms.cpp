#include "shell/win32/engine_terms.h"

#include <array>
#include <utility>

namespace tessmaren::shell::win32 {

EngineFailure engine_failure_of(int kind) {
  switch (kind) {
    case 0:  // BROWSER_PROCESS_EXITED
      return EngineFailure::host_gone;
    case 1:  // RENDER_PROCESS_EXITED
      return EngineFailure::content_gone;
    case 2:  // RENDER_PROCESS_UNRESPONSIVE
      return EngineFailure::content_unresponsive;
    default:
      return EngineFailure::helper_gone;
  }
}

LoadFailureKind web_error_kind(int web_error_status) {
  switch (web_error_status) {
    case 1:  // CERTIFICATE_COMMON_NAME_IS_INCORRECT
    case 2:  // CERTIFICATE_EXPIRED
    case 4:  // CERTIFICATE_REVOKED
    case 5:  // CERTIFICATE_IS_INVALID
      return LoadFailureKind::certificate;
    case 6:   // SERVER_UNREACHABLE
    case 7:   // TIMEOUT
    case 11:  // DISCONNECTED
      return LoadFailureKind::no_answer;
    case 9:   // CONNECTION_ABORTED
    case 10:  // CONNECTION_RESET
    case 12:  // CANNOT_CONNECT
      return LoadFailureKind::connection_refused;
    case 13:  // HOST_NAME_NOT_RESOLVED
      return LoadFailureKind::name_not_resolved;
    case 14:  // OPERATION_CANCELED: another navigation, or the window stopped it
    case 17:  // VALID_AUTHENTICATION_CREDENTIALS_REQUIRED: sign-in cancelled
    case 18:  // VALID_PROXY_AUTHENTICATION_REQUIRED
      return LoadFailureKind::cancelled;
    default:  // UNKNOWN, a client certificate, an invalid answer, a redirect, unexpected
      return LoadFailureKind::other;
  }
}

std::optional<LoadFailure> navigation_failure(std::string_view uri, bool success,
                                              int web_error_status, int http_status,
                                              bool certificate_refused) {
  std::string url(uri);
  if (is_error_answer(http_status))
    return LoadFailure{url, LoadFailureKind::http_status, http_status};
  if (success) return std::nullopt;
  if (certificate_refused) return LoadFailure{url, LoadFailureKind::certificate, http_status};
  return LoadFailure{url, web_error_kind(web_error_status), http_status};
}

ContextMenuItemKind context_menu_item_kind(std::string_view name, int item_kind) {
  using K = ContextMenuItemKind;
  constexpr int separator_kind = 3, submenu_kind = 4;  // COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND
  if (item_kind == separator_kind) return K::separator;
  if (item_kind == submenu_kind) return K::submenu;
  // The engine's names: its English labels in lower camel case; spelling
  // suggestions are all "spellCheck".
  static constexpr std::array<std::pair<std::string_view, K>, 26> names{{
      {"cut", K::cut},
      {"copy", K::copy},
      {"paste", K::paste},
      {"pasteAndMatchStyle", K::paste_as_plain_text},
      {"pasteAsPlainText", K::paste_as_plain_text},
      {"selectAll", K::select_all},
      {"undo", K::undo},
      {"redo", K::redo},
      {"spellCheck", K::spelling_suggestion},
      {"back", K::back},
      {"forward", K::forward},
      {"reload", K::reload},
      {"saveAs", K::save_page},
      {"print", K::print},
      {"inspectElement", K::inspect},
      {"openLinkInNewWindow", K::open_link_in_new_window},
      {"copyLinkLocation", K::copy_link},
      {"saveLinkAs", K::save_link},
      {"openImageInNewWindow", K::open_image},
      {"copyImage", K::copy_image},
      {"copyImageLocation", K::copy_image},
      {"saveImageAs", K::save_image},
      {"saveMediaAs", K::media},
      {"share", K::share},
      {"createQrCode", K::qr_code},
      {"emoji", K::emoji},
  }};
  for (const auto& [known, kind] : names)
    if (name == known) return kind;
  return K::other;
}

KeyStroke key_press_of(unsigned virtual_key, bool ctrl, bool shift, bool alt, bool windows_key) {
  constexpr unsigned vk_f5 = 0x74, vk_r = 'R';
  Key key = virtual_key == vk_f5 ? Key::f5 : virtual_key == vk_r ? Key::letter_r : Key::other;
  return KeyStroke{key, ctrl, shift, alt, windows_key};
}

}  // namespace tessmaren::shell::win32
