// The start page painted while the server's page loads.
//
// The engine never paints a document whose script sends it elsewhere while
// the document is still being parsed: it takes the document for one that is
// replaced before it could be seen (a navigation pending when its load ends
// cancels its first layout), and keeps it so even when the navigation is
// held or refused. The start page is such a document (a script in its head
// replaces the location), so the window stayed blank until the server's page
// came. A script of the program's own, in a world of its own and only in the
// start page, runs that page's inline scripts one task later instead, once
// the page is parsed and loaded: the engine then paints the page and keeps
// it on screen until the server's page commits.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

namespace tessmaren::shell::gtk {

void defer_start_page_scripts(WebKitUserContentManager* manager, const std::string& start_url);

}  // namespace tessmaren::shell::gtk
