// What a document of another origin inside the SCADA page may ask of the
// SCADA server: nothing in the operator's name. The engine adds the stored
// sign-in and the cookies to every request for the SCADA origin, whoever
// made it; these rules, in the engine's content-rule format, are the one
// place the window can tell a request by the frame that made it.
#pragma once

#include <string>

#include "shell/core/origin.h"

namespace tessmaren::shell {

// The start of every URL of this origin, as a pattern of the content rules'
// regular expressions (a subset: no alternatives, so the scheme's own port
// is an optional group): "^http://127\.0\.0\.1:8080/".
std::string origin_url_pattern(const Origin& origin);

// A request for the SCADA origin made in a frame below the top-level
// document, while that frame's document is not of the SCADA origin, is
// blocked: it reaches the server with neither stored credentials nor
// cookies, because it does not reach it at all. The top-level document's own
// requests and those of the SCADA origin's own frames are left alone, and so
// is a new frame's first document: the engine names only the frame's blank
// document for it, not the document that made the frame. The same blank
// document is all it names for the requests of a blank frame's own
// (about:blank, srcdoc) documents: those are blocked, the SCADA page's too.
std::string foreign_frame_request_rules(const Origin& scada);

}  // namespace tessmaren::shell
