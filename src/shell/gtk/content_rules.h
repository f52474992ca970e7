// The engine's content rules (which requests a frame may make), compiled
// once into a store under the cache directory and added to a view's
// content manager.
#pragma once

#include <string>

#include <webkit2/webkit2.h>

namespace tessmaren::shell::gtk {

// Compiles `rules` (the engine's content-rule JSON) and adds them to
// `manager` when done, a moment later. Nothing can have stored credentials
// before then: the sign-in dialog needs the operator. A list the engine
// refuses is named on stderr.
void add_content_rules(WebKitUserContentManager* manager, WebKitWebContext* context,
                       const std::string& rules);

}  // namespace tessmaren::shell::gtk
