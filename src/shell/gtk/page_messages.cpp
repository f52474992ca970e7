// Page messages as WebKitGTK hands them over: the script message handler,
// the message's text read only as far as the shell reads it, and the answer
// returned through the engine's reply.
#include <memory>
#include <optional>
#include <string>

#include "shell/gtk/native_window.h"

namespace tessmaren::shell::gtk {
namespace {

constexpr const char* message_handler_name = "tessmaren";

// A page message as the engine holds it: its length and start are read
// without copying the whole text out of the engine.
class ScriptMessageText final : public PageMessageText {
 public:
  explicit ScriptMessageText(JSCValue* value) : value_(value) {}
  std::size_t length() const override {
    if (!units_) {
      JSCValue* length = jsc_value_object_get_property(value_, "length");
      double units = jsc_value_is_number(length) ? jsc_value_to_double(length) : 0;
      g_object_unref(length);
      units_ = units > 0 ? static_cast<std::size_t>(units) : 0;
    }
    return *units_;
  }
  std::string slice(std::size_t from, std::size_t units) const override {
    // A message of the usual size is copied out once and sliced here: each
    // call into the engine's script context costs more than the copy.
    if (length() <= copy_whole_below) return Utf8MessageText(copy()).slice(from, units);
    // A slice of an engine string shares the engine's buffer: nothing is copied
    // but the part asked for.
    JSCValue* part = jsc_value_object_invoke_method(value_, "slice", G_TYPE_DOUBLE,
                                                    static_cast<double>(from), G_TYPE_DOUBLE,
                                                    static_cast<double>(from + units), G_TYPE_NONE);
    std::string out;
    if (part != nullptr && jsc_value_is_string(part)) out = utf8_of(part);
    if (part != nullptr) g_object_unref(part);
    return out;
  }
  std::string whole() const override { return text_ ? *text_ : utf8_of(value_); }

 private:
  static constexpr std::size_t copy_whole_below = 64 * 1024;  // UTF-16 code units

  // The whole text as UTF-8, NUL characters included.
  static std::string utf8_of(JSCValue* value) {
    std::unique_ptr<GBytes, decltype(&g_bytes_unref)> bytes(jsc_value_to_string_as_bytes(value),
                                                            &g_bytes_unref);
    if (!bytes) return {};
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
    return data != nullptr ? std::string(data, size) : std::string();
  }
  std::string_view copy() const {
    if (!text_) text_ = utf8_of(value_);
    return *text_;
  }

  JSCValue* value_;
  mutable std::optional<std::size_t> units_;
  mutable std::optional<std::string> text_;
};

}  // namespace

void GtkNativeWindow::listen_for_page_messages(WebKitUserContentManager* manager) {
  webkit_user_content_manager_register_script_message_handler_with_reply(
      manager, message_handler_name, nullptr);
  std::string signal = std::string("script-message-with-reply-received::") + message_handler_name;
  g_signal_connect(manager, signal.c_str(), G_CALLBACK(on_script_message), this);
}

gboolean GtkNativeWindow::on_script_message(WebKitUserContentManager*, JSCValue* value,
                                            WebKitScriptMessageReply* reply, gpointer self) {
  auto* w = static_cast<GtkNativeWindow*>(self);
  if (!jsc_value_is_string(value) || !w->events_.page_message) return TRUE;
  JSCContext* context = jsc_value_get_context(value);
  webkit_script_message_reply_ref(reply);
  g_object_ref(context);
  // The answer owns the reply; dropped unanswered, the engine settles the
  // transport with undefined, which the page-side script ignores.
  struct Pending {
    WebKitScriptMessageReply* reply;
    JSCContext* context;
    ~Pending() {
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    }
  };
  std::shared_ptr<Pending> pending(new Pending{reply, context});
  w->events_.page_message(ScriptMessageText(value), [pending](std::string answer) {
    // JSON text: never holds a NUL byte.
    JSCValue* result = jsc_value_new_string(pending->context, answer.c_str());
    webkit_script_message_reply_return_value(pending->reply, result);
    g_object_unref(result);
  });
  return TRUE;
}

}  // namespace tessmaren::shell::gtk
