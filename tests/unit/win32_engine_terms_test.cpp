// How the web view's events reach the shell's rules.
#include <gtest/gtest.h>

#include <iterator>
#include <vector>

#include "shell/win32/engine_terms.h"

namespace tessmaren::shell::win32 {
namespace {

TEST(EngineEvents, WebErrorStatusesBecomeTheShellsFailureKinds) {
  using K = LoadFailureKind;
  // Every status of the published enumeration, and values it may grow.
  const K expected[] = {
      K::other,               // 0 UNKNOWN
      K::certificate,         // 1 CERTIFICATE_COMMON_NAME_IS_INCORRECT
      K::certificate,         // 2 CERTIFICATE_EXPIRED
      K::other,               // 3 CLIENT_CERTIFICATE_CONTAINS_ERRORS: ours, not the server's
      K::certificate,         // 4 CERTIFICATE_REVOKED
      K::certificate,         // 5 CERTIFICATE_IS_INVALID
      K::no_answer,           // 6 SERVER_UNREACHABLE
      K::no_answer,           // 7 TIMEOUT
      K::other,               // 8 ERROR_HTTP_INVALID_SERVER_RESPONSE
      K::connection_refused,  // 9 CONNECTION_ABORTED
      K::connection_refused,  // 10 CONNECTION_RESET
      K::no_answer,           // 11 DISCONNECTED
      K::connection_refused,  // 12 CANNOT_CONNECT
      K::name_not_resolved,   // 13 HOST_NAME_NOT_RESOLVED
      K::cancelled,           // 14 OPERATION_CANCELED
      K::other,               // 15 REDIRECT_FAILED
      K::other,               // 16 UNEXPECTED_ERROR
      K::cancelled,           // 17 VALID_AUTHENTICATION_CREDENTIALS_REQUIRED
      K::cancelled,           // 18 VALID_PROXY_AUTHENTICATION_REQUIRED
      K::other,               // 19: a value of a later runtime
  };
  for (int status = 0; status < int(std::size(expected)); ++status)
    EXPECT_EQ(web_error_kind(status), expected[status]) << "web error status " << status;
  EXPECT_EQ(web_error_kind(-1), K::other);
}

TEST(EngineEvents, ACompletedNavigationFailedByItsStatusOrItsAnswer) {
  using K = LoadFailureKind;
  const char* uri = "https://scada.plant.example:474/";
  struct Case {
    bool success;
    int web_error, http_status;
    bool certificate_refused;
    std::optional<K> kind;
  } cases[] = {
      {true, 0, 200, false, std::nullopt},
      {true, 0, 0, false, std::nullopt},  // no HTTP: the program's own content
      {false, 12, 0, false, K::connection_refused},
      {false, 13, 0, false, K::name_not_resolved},
      {false, 14, 0, false, K::cancelled},
      // The answer's status counts, whatever the engine says of success.
      {false, 0, 503, false, K::http_status},
      {true, 0, 500, false, K::http_status},
      {false, 0, 404, false, K::http_status},
      // The window refused the certificate: told so whatever the status.
      {false, 14, 0, true, K::certificate},
      {false, 0, 0, true, K::certificate},
      // Aborted after the server answered (window.stop()): told with the
      // answer's status, for the shell to judge.
      {false, 9, 200, false, K::connection_refused},
  };
  for (const auto& c : cases) {
    auto failure =
        navigation_failure(uri, c.success, c.web_error, c.http_status, c.certificate_refused);
    SCOPED_TRACE(testing::Message() << "success " << c.success << " error " << c.web_error
                                    << " status " << c.http_status);
    ASSERT_EQ(failure.has_value(), c.kind.has_value());
    if (!failure) continue;
    EXPECT_EQ(failure->kind, *c.kind);
    EXPECT_EQ(failure->url, uri);
    EXPECT_EQ(failure->http_status, c.http_status);
  }
}

// Each ProcessFailed kind as the shell's recovery rule hears it: only the
// browser process and the main frame's renderer concern it.
TEST(EngineEvents, EachProcessFailedKindIsOneEngineFailure) {
  struct Case {
    int kind;
    const char* what;
    EngineFailure failure;
  } cases[] = {
      {0, "browser process exited: the web view is closed for good", EngineFailure::host_gone},
      {1, "main frame's renderer exited", EngineFailure::content_gone},
      {2, "main frame's renderer unresponsive", EngineFailure::content_unresponsive},
      {3, "a frame's renderer exited", EngineFailure::helper_gone},
      {4, "utility process", EngineFailure::helper_gone},
      {5, "sandbox helper process", EngineFailure::helper_gone},
      {6, "GPU process", EngineFailure::helper_gone},
      {7, "plug-in process", EngineFailure::helper_gone},
      {9, "unknown process", EngineFailure::helper_gone},
      {-1, "a value from a later runtime", EngineFailure::helper_gone},
      {12, "a kind from a later runtime", EngineFailure::helper_gone},
  };
  for (const auto& c : cases) EXPECT_EQ(engine_failure_of(c.kind), c.failure) << c.what;
}

// The engine's items by name, through the operator station's rule: editing
// stays, the browser's own goes.
TEST(EngineEvents, ContextMenuItemsByTheEnginesNames) {
  constexpr int command = 0, separator = 3, submenu = 4;
  struct Case {
    const char* name;
    int kind;
    bool kept;
  } cases[] = {
      {"cut", command, true},
      {"copy", command, true},
      {"paste", command, true},
      {"pasteAndMatchStyle", command, true},
      {"selectAll", command, true},
      {"undo", command, true},
      {"redo", command, true},
      {"spellCheck", command, true},
      {"back", command, false},
      {"forward", command, false},
      {"reload", command, false},
      {"saveAs", command, false},
      {"print", command, false},
      {"inspectElement", command, false},
      {"openLinkInNewWindow", command, false},
      {"copyLinkLocation", command, false},
      {"saveImageAs", command, false},
      {"copyImage", command, false},
      {"share", command, false},
      {"createQrCode", command, false},
      {"webCapture", command, false},
      {"extension", command, false},
      {"custom", command, false},
      {"", command, false},
      // A sub-menu goes whole, whatever its name (the spelling options, say).
      {"spellCheck", submenu, false},
      {"copy", submenu, false},
  };
  for (const auto& c : cases) {
    ContextMenuItemKind kinds[] = {context_menu_item_kind(c.name, c.kind)};
    EXPECT_EQ(context_menu_items_to_keep(kinds, false), std::vector<bool>{c.kept}) << c.name;
  }
  EXPECT_EQ(context_menu_item_kind("copy", separator), ContextMenuItemKind::separator);
  ContextMenuItemKind with_devtools[] = {context_menu_item_kind("inspectElement", command)};
  EXPECT_EQ(context_menu_items_to_keep(with_devtools, true), std::vector<bool>{true});
}

TEST(EngineEvents, TheReloadKeyByVirtualKeyAndModifiers) {
  constexpr unsigned f5 = 0x74, r = 'R', f3 = 0x72, p = 'P';
  struct Case {
    unsigned key;
    bool ctrl, shift, alt, windows_key, reload;
  } cases[] = {
      {f5, false, false, false, false, true},  {r, true, false, false, false, true},
      {r, false, false, false, false, false},  {f5, true, false, false, false, false},
      {f5, false, true, false, false, false},  {r, true, true, false, false, false},
      {r, true, false, true, false, false},    {f5, false, false, false, true, false},
      {f3, false, false, false, false, false}, {p, true, false, false, false, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(is_reload_key(key_press_of(c.key, c.ctrl, c.shift, c.alt, c.windows_key)), c.reload)
        << c.key << " ctrl " << c.ctrl << " shift " << c.shift << " alt " << c.alt;
}

}  // namespace
}  // namespace tessmaren::shell::win32
