#include "shell/gtk/first_paint.h"

namespace tessmaren::shell::gtk {
namespace {

constexpr const char* first_paint_world = "tessmaren-first-paint";

// The parser hands a script element to the observers before it runs it; one
// whose type is no script type does not run. Its text then runs in this
// world (the page's location is the same object in every world), in order.
constexpr const char* defer_inline_scripts = R"js(
(function () {
  var later = 'text/x-tessmaren-later';
  new MutationObserver(function (records) {
    records.forEach(function (record) {
      record.addedNodes.forEach(function (node) {
        if (node.nodeName !== 'SCRIPT' || node.hasAttribute('src') || node.type === later) return;
        node.type = later;
        setTimeout(function () { (0, eval)(node.textContent); }, 0);
      });
    });
  }).observe(document, {childList: true, subtree: true});
})();
)js";

}  // namespace

void defer_start_page_scripts(WebKitUserContentManager* manager, const std::string& start_url) {
  const char* only[] = {start_url.c_str(), nullptr};
  WebKitUserScript* script = webkit_user_script_new_for_world(
      defer_inline_scripts, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, first_paint_world, only, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

}  // namespace tessmaren::shell::gtk
