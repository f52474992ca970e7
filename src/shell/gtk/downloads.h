// A download of the window's view: the shell's say on whether it may be
// saved, and the save dialog that picks where it goes. Nothing is written
// unless the operator picks a place, and an existing file only once the
// dialog has asked.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <optional>
#include <string_view>

namespace tessmaren::shell::gtk {

// Whether a download may be offered for saving: its address and the document
// that started it as the request names it (nothing when it names none).
using DownloadAllowed =
    std::function<bool(std::string_view url, std::optional<std::string_view> initiator)>;

// Takes a download the engine has just started for the window's view: cancels
// it unless allowed says yes (an empty allowed says no), else offers it
// through a save dialog over parent once the engine asks where it goes.
// parent must outlive the download's asking.
void take_download(WebKitDownload* download, GtkWindow* parent, const DownloadAllowed& allowed);

}  // namespace tessmaren::shell::gtk
