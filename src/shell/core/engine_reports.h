// What the engines' events report, turned into what the shell's rules judge:
// plain functions of the values the events carry, the same for every engine.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "shell/core/trust.h"

namespace tessmaren::shell {

// Whose document a navigation belongs to, as far as the engine tells when it
// starts: WebView2 tells the top-level document's from a frame's, WebKitGTK
// only once the answer comes.
enum class NavigationFrame { top_level, frame, unknown };

// A navigation an engine is about to start.
struct NavigationStart {
  std::string_view url;
  bool clicked = false;     // the engine says the operator started it (a link, a form sent)
  bool redirect = false;    // a server's redirect of a navigation under way
  bool new_window = false;  // window.open, target=_blank
  NavigationFrame frame = NavigationFrame::unknown;
  // The window's count of the operator's presses, 0 when it keeps none.
  std::uint64_t gesture = 0;
};

// The navigation the shell is asked about, or nothing when a frame navigates
// by itself (no click): that stays the frame's business, as the frame gets no
// bridge anyway. A redirect is never a click, whatever started the navigation
// it continues; where the engine cannot tell whose it is, a redirect is asked
// about as one (only the program's own content is refused then), and where
// the top-level document goes is judged when its answer comes.
std::optional<NavigationRequest> navigation_to_judge(const NavigationStart& start);

// Whether the engine lets the navigation go on once judged: the window opens
// no second window, whatever the verdict (the shell has handed a link for the
// browser on by then).
bool window_follows(const NavigationRequest& request, NavigationVerdict verdict);

// A download as the shell is asked about it.
struct DownloadAsk {
  std::string_view url;
  std::optional<std::string_view> initiator;
};

// A frame's own document that the engine cannot show becomes a download the
// frame started: the document it would have been names it. Nothing for one
// the engine shows.
std::optional<DownloadAsk> frame_response_download(std::string_view url, bool engine_shows_type);

// Whether a message the engine says comes from `source` can be from the
// top-level document committed last. A document keeps its origin while its
// address changes (fragments, history.pushState), so the origins are
// compared; nothing is from a document without one (an error page, "").
// An engine that names no source (nullopt) leaves it to the key.
bool from_committed_document(std::optional<std::string_view> source, std::string_view committed);

}  // namespace tessmaren::shell
