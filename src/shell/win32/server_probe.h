// Asking the SCADA server whether it answers, through WinHTTP with what the
// web view's pages get from Windows: the system's proxy settings and its
// certificate checks, a certificate that does not verify failing the
// request. No cookies, no credentials, the body never read.
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace tessmaren::shell::win32 {

// A HEAD request to `url` on a thread of its own (WinHTTP's calls wait);
// `done` is handed to `post_to_ui` with true for any HTTP answer within
// `limit`, false for none. A queue that has closed drops it.
void probe_server(const std::string& url, std::chrono::milliseconds limit,
                  std::function<void(bool answered)> done,
                  std::function<bool(std::function<void()>)> post_to_ui);

}  // namespace tessmaren::shell::win32
