#include "shell/core/engine_reports.h"

#include "shell/core/origin.h"

namespace tessmaren::shell {

std::optional<NavigationRequest> navigation_to_judge(const NavigationStart& start) {
  bool click = start.clicked && !start.redirect;
  NavigationRequest request{start.url, click, start.new_window, click ? start.gesture : 0};
  if (start.redirect && start.frame == NavigationFrame::unknown) {
    request.redirect = true;
    return request;
  }
  if (!click && !start.new_window && start.frame != NavigationFrame::top_level) return std::nullopt;
  return request;
}

bool window_follows(const NavigationRequest& request, NavigationVerdict verdict) {
  return verdict == NavigationVerdict::allow && (request.redirect || !request.new_window);
}

std::optional<DownloadAsk> frame_response_download(std::string_view url, bool engine_shows_type) {
  if (engine_shows_type) return std::nullopt;
  return DownloadAsk{url, url};
}

bool from_committed_document(std::optional<std::string_view> source, std::string_view committed) {
  if (!source) return true;
  auto from = origin_of(*source);
  auto shown = origin_of(committed);
  return from && shown && *from == *shown;
}

}  // namespace tessmaren::shell
