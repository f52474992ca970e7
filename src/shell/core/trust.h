// What the window trusts: the SCADA server, the shell's own content and
// nothing else. Every decision about what a page may trigger beyond the page
// commands (which documents get the page scripts, where the window may go,
// downloads, sign-in dialogs, permissions) is made here, the same for every
// backend.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/core/clock.h"
#include "shell/core/grants.h"
#include "shell/core/origin.h"
#include "shell/core/result.h"

namespace tessmaren::shell {

struct TrustedOrigins {
  Origin scada;                          // from the compiled-in base URL
  Origin internal;                       // the shell's own content address
  std::vector<Origin> extra_navigation;  // the window may show them; they get nothing
};

// Derived once from the base URL, the content address and the extra
// navigation origins (absolute URLs; only their origins count).
Result<TrustedOrigins> make_trusted_origins(std::string_view scada_base_url,
                                            std::string_view internal_scheme,
                                            std::string_view internal_host,
                                            const std::vector<std::string>& extra_navigation);

enum class PageKind {
  scada,      // the SCADA server's origin
  internal,   // the shell's own content
  navigable,  // an extra navigation origin: may be shown, gets nothing
  foreign,    // anything else
};

PageKind page_kind(const TrustedOrigins& trusted, std::string_view url);

// Whether a top-level document at this URL gets the page-side scripts and
// has its messages read.
bool gets_bridge(const TrustedOrigins& trusted, std::string_view url);

// Grants tell local from remote content: local is exactly the internal origin.
ContentKind content_kind(const TrustedOrigins& trusted, std::string_view url);

// The origins (as origin_text) whose top-level documents get the page scripts.
std::vector<std::string> bridge_origin_texts(const TrustedOrigins& trusted);

struct NavigationRequest {
  std::string_view url;     // where the top-level document would go
  bool user_click = false;  // started by the operator (a click on a link, a form sent by a click)
  bool new_window = false;  // window.open, target=_blank
  // Which of the operator's gestures (a press of a button or a key) it
  // belongs to, counted by the window; 0 when the engine cannot tell.
  std::uint64_t gesture = 0;
  // A server's redirect, in a frame or the top-level document as far as the
  // engine tells: only the program's own content is refused here (no
  // redirect leads there); where the top-level document may go is judged
  // when its answer comes.
  bool redirect = false;
};

enum class NavigationVerdict {
  allow,            // the window goes there
  open_in_browser,  // the desktop's default browser opens it; the window stays
  refuse,           // nothing happens
};

// Top-level navigation: the SCADA origin, the internal content and the extra
// navigation origins are allowed; a click on anything else on the web opens
// in the default browser; everything else is refused. The window is the one
// window of the program: a new window is never opened inside it.
[[nodiscard]] NavigationVerdict decide_navigation(const TrustedOrigins& trusted,
                                                  const NavigationRequest& request);

// The desktop's browser opens once for one gesture of the operator: a click
// whose page opens many links opens the first. Where the engine cannot tell
// gestures apart, once a second.
class BrowserLaunches {
 public:
  static constexpr std::chrono::milliseconds gap_without_gestures{1000};

  // Counts the launch when it may go.
  bool may_open(std::uint64_t window_id, std::uint64_t gesture, Clock::time_point now);

 private:
  std::optional<std::pair<std::uint64_t, std::uint64_t>> last_gesture_;
  std::optional<Clock::time_point> last_time_;
};

// A download of the SCADA origin, or one the SCADA page made itself (a blob:
// of its origin, or a data: URL while the SCADA page is shown), and only one
// a document of the SCADA origin started: where the engine names the document
// that started it (`initiator`; "" when it names none), that document is of
// the SCADA origin.
bool may_download(const TrustedOrigins& trusted, std::string_view download_url,
                  std::string_view top_document_url,
                  std::optional<std::string_view> initiator = std::nullopt);

// JavaScript dialogs and printing, as a page asks for them.
enum class PageDialogKind { alert, confirm, prompt, leave_page, print };

// How a dialog the window does not show answers the page: as one the
// operator dismissed (nothing from alert and print, false from confirm, null
// from prompt), except that the question whether to leave the page says
// leave: no page keeps the window where it is by asking.
struct DismissedDialog {
  bool confirmed = false;
};
DismissedDialog dismissed_answer(PageDialogKind kind);

// What the window does with a dialog a page asks for.
struct [[nodiscard]] PageDialogDecision {
  bool show = false;
  std::string title;          // when shown: the program's name, never a page's address
  DismissedDialog dismissed;  // when not
};

// Which dialogs a window shows: only those of the SCADA page's top-level
// document, titled with the program's name, and not in a loop: after three
// in a run (each asked within two seconds of the previous one's answer) the
// rest of the run is answered as dismissed without being shown. And not run
// after run: past three runs within a minute, every dialog of the document
// is answered as dismissed until another document is shown (the page
// reloaded).
class PageDialogs {
 public:
  static constexpr int shown_in_a_run = 3;
  static constexpr std::chrono::milliseconds run_gap{2000};
  static constexpr int runs_in_a_span = 3;
  static constexpr std::chrono::milliseconds runs_span{60'000};

  // `document_url` is the document that asks, as far as the engine tells;
  // `top_level` whether it is the top-level one. A dialog that may show must
  // be reported answered.
  bool may_show(const TrustedOrigins& trusted, std::string_view document_url, bool top_level,
                Clock::time_point now);
  void answered(Clock::time_point now);
  // Another document: its dialogs start afresh.
  void document_changed();

 private:
  int in_run_ = 0;
  std::optional<Clock::time_point> last_answer_;
  std::vector<Clock::time_point> runs_;  // when each run of the last span began
  bool silenced_ = false;
};

// Sign-in dialogs only for the SCADA origin's top-level document: the
// caller says whether the request is the top-level load under way (a frame's
// request, of any origin, gets none).
bool may_authenticate(const TrustedOrigins& trusted, std::string_view url, bool top_level_document);

// Fullscreen only for the SCADA page's top-level document (frames of other
// origins are kept from asking by the frame scripts), and always with the
// program's own notice of how to leave, which no page can draw over or leave
// out.
bool may_go_fullscreen(const TrustedOrigins& trusted, std::string_view top_document_url);
inline constexpr std::string_view fullscreen_notice = "Full screen — press Esc to leave";
inline constexpr std::chrono::milliseconds fullscreen_notice_shown{5000};

// Permission requests (location, camera, microphone, clipboard, notifications
// of the engine's own, ...): the SCADA application needs none of them.
inline bool may_grant_permission() {
  return false;
}

// The file name a download is offered under: the last path part of what the
// page suggested, without control characters, characters no file system
// takes, leading dots (no hidden files) and trailing dots or blanks; never
// empty.
std::string safe_download_name(std::string_view suggested);

}  // namespace tessmaren::shell
