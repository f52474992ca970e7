#include "shell/gtk/script_dialog.h"

namespace tessmaren::shell::gtk {
namespace {

// A script dialog on show, until the operator answers it.
struct OpenScriptDialog {
  WebKitScriptDialog* dialog;
  PageDialogKind kind;
  GtkWidget* entry;  // prompt only
  std::function<void()> answered;
  ~OpenScriptDialog() { webkit_script_dialog_unref(dialog); }
};

}  // namespace

void answer_script_dialog(WebKitScriptDialog* dialog, PageDialogKind kind, bool confirmed) {
  if (kind == PageDialogKind::confirm || kind == PageDialogKind::leave_page)
    webkit_script_dialog_confirm_set_confirmed(dialog, confirmed);
}

void show_script_dialog(GtkWindow* parent, WebKitScriptDialog* dialog, PageDialogKind kind,
                        const std::string& title, std::function<void()> answered) {
  bool question = kind != PageDialogKind::alert;
  GtkWidget* box = gtk_message_dialog_new(
      parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      question ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO, GTK_BUTTONS_NONE, "%s",
      webkit_script_dialog_get_message(dialog));
  gtk_window_set_title(GTK_WINDOW(box), title.c_str());
  if (kind == PageDialogKind::leave_page)
    gtk_dialog_add_buttons(GTK_DIALOG(box), "_Stay on page", GTK_RESPONSE_CANCEL, "_Leave page",
                           GTK_RESPONSE_OK, nullptr);
  else if (question)
    gtk_dialog_add_buttons(GTK_DIALOG(box), "_Cancel", GTK_RESPONSE_CANCEL, "_OK", GTK_RESPONSE_OK,
                           nullptr);
  else
    gtk_dialog_add_button(GTK_DIALOG(box), "_OK", GTK_RESPONSE_OK);
  gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
  GtkWidget* entry = nullptr;
  if (kind == PageDialogKind::prompt) {
    entry = gtk_entry_new();
    const char* text = webkit_script_dialog_prompt_get_default_text(dialog);
    gtk_entry_set_text(GTK_ENTRY(entry), text ? text : "");
    gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
    gtk_container_add(GTK_CONTAINER(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(box))),
                      entry);
    gtk_widget_show(entry);
  }
  auto* open =
      new OpenScriptDialog{webkit_script_dialog_ref(dialog), kind, entry, std::move(answered)};
  g_object_set_data_full(G_OBJECT(box), "script-dialog", open,
                         [](gpointer p) { delete static_cast<OpenScriptDialog*>(p); });
  g_signal_connect(
      box, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer) {
        auto* o = static_cast<OpenScriptDialog*>(g_object_get_data(G_OBJECT(d), "script-dialog"));
        bool confirmed = response == GTK_RESPONSE_OK;
        answer_script_dialog(o->dialog, o->kind, confirmed);
        if (o->kind == PageDialogKind::prompt && confirmed)
          webkit_script_dialog_prompt_set_text(o->dialog, gtk_entry_get_text(GTK_ENTRY(o->entry)));
        webkit_script_dialog_close(o->dialog);
        if (o->answered) o->answered();
        gtk_widget_destroy(GTK_WIDGET(d));
      }),
      nullptr);
  gtk_widget_show(box);
}

}  // namespace tessmaren::shell::gtk
