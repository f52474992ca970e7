#include "shell/win32/engine_events.h"

#include "shell/core/origin.h"

namespace tessmaren::shell::win32 {

bool from_committed_document(std::string_view source, std::string_view committed) {
  auto from = origin_of(source);
  auto shown = origin_of(committed);
  return from && shown && *from == *shown;
}

std::optional<NavigationRequest> navigation_to_judge(std::string_view uri, bool user_initiated,
                                                     bool redirected, bool top_level) {
  bool click = user_initiated && !redirected;
  if (!top_level && !click) return std::nullopt;
  return NavigationRequest{uri, click, false};
}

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
  if (http_status >= 400) return LoadFailure{url, LoadFailureKind::http_status, http_status};
  if (success) return std::nullopt;
  if (certificate_refused) return LoadFailure{url, LoadFailureKind::certificate, http_status};
  return LoadFailure{url, web_error_kind(web_error_status), http_status};
}

}  // namespace tessmaren::shell::win32
