// Asking the SCADA server whether it answers, through libsoup with what the
// engine's own network process uses for the view's pages: the desktop's
// proxy settings and the system's certificate store, a certificate that does
// not verify failing the request. No cookie jar, no credentials, the body
// never read.
#pragma once

#include <libsoup/soup.h>

#include <chrono>
#include <functional>
#include <string>

namespace tessmaren::shell::gtk {

class ServerProbes {
 public:
  ServerProbes();
  // Requests still out are cancelled; their answers reach no one.
  ~ServerProbes();
  ServerProbes(const ServerProbes&) = delete;
  ServerProbes& operator=(const ServerProbes&) = delete;

  // A HEAD request to `url`; `done` runs once on the UI thread: true for any
  // HTTP answer within `limit`, false for none.
  void ask(const std::string& url, std::chrono::milliseconds limit,
           std::function<void(bool answered)> done);

 private:
  SoupSession* session_;
  GCancellable* gone_;
};

}  // namespace tessmaren::shell::gtk
