#include "shell/gtk/stale_bar.h"

namespace tessmaren::shell::gtk {

namespace {

// A warning whatever the desktop's theme: dark text on amber, as the
// operator knows warnings from the plant's own screens.
constexpr const char* bar_style =
    "infobar.stale-values, infobar.stale-values > revealer > box {"
    " background: #FFB300; color: #1A1A1A; border: none; }"
    "infobar.stale-values label { font-weight: bold; }"
    "infobar.stale-values button { color: #1A1A1A; }";

// A provider given to a widget's style context applies to that widget alone:
// the bar's inner parts (the revealer and the box that draws the
// background) get it too.
void style_all(GtkWidget* widget, gpointer css) {
  gtk_style_context_add_provider(gtk_widget_get_style_context(widget), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
  if (GTK_IS_CONTAINER(widget)) gtk_container_forall(GTK_CONTAINER(widget), style_all, css);
}

}  // namespace

StaleBar::StaleBar(std::function<void()> reload) : reload_(std::move(reload)) {
  bar_ = gtk_info_bar_new();
  g_object_ref_sink(bar_);
  gtk_info_bar_set_message_type(GTK_INFO_BAR(bar_), GTK_MESSAGE_WARNING);
  gtk_widget_set_name(bar_, "stale-values");
  GtkStyleContext* style = gtk_widget_get_style_context(bar_);
  gtk_style_context_add_class(style, "stale-values");
  label_ = gtk_label_new("");
  gtk_label_set_line_wrap(GTK_LABEL(label_), TRUE);
  gtk_label_set_xalign(GTK_LABEL(label_), 0);
  gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(bar_))), label_);
  gtk_widget_show(label_);
  reload_button_ = gtk_info_bar_add_button(GTK_INFO_BAR(bar_), "Reload", GTK_RESPONSE_ACCEPT);
  // The keys stay with the page: the button takes no keyboard focus.
  gtk_widget_set_can_focus(reload_button_, FALSE);
  // Above the theme's own rules for info bars; for this bar alone.
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, bar_style, -1, nullptr);
  style_all(bar_, css);
  g_object_unref(css);
  g_signal_connect(bar_, "response", G_CALLBACK(on_response), this);
  gtk_widget_set_no_show_all(bar_, TRUE);
}

StaleBar::~StaleBar() {
  g_signal_handlers_disconnect_by_data(bar_, this);
  g_object_unref(bar_);
}

void StaleBar::show(const std::string& text, bool reload_button) {
  if (text.empty()) {
    gtk_widget_hide(bar_);
    return;
  }
  gtk_label_set_text(GTK_LABEL(label_), text.c_str());
  gtk_widget_set_visible(reload_button_, reload_button);
  gtk_widget_show(bar_);
}

void StaleBar::on_response(GtkInfoBar*, gint response, gpointer self) {
  auto* bar = static_cast<StaleBar*>(self);
  if (response == GTK_RESPONSE_ACCEPT && bar->reload_) bar->reload_();
}

}  // namespace tessmaren::shell::gtk
