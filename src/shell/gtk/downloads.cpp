#include "shell/gtk/downloads.h"

#include <string>

#include "shell/core/trust.h"

namespace tessmaren::shell::gtk {
namespace {

void on_save_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* download = static_cast<WebKitDownload*>(data);
  char* path = response == GTK_RESPONSE_ACCEPT
                   ? gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))
                   : nullptr;
  char* uri = path ? g_filename_to_uri(path, nullptr, nullptr) : nullptr;
  if (uri != nullptr) {
    // The dialog asked before an existing file was picked.
    webkit_download_set_allow_overwrite(download, TRUE);
    webkit_download_set_destination(download, uri);
  } else {
    webkit_download_cancel(download);
  }
  g_free(uri);
  g_free(path);
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested_name, gpointer parent) {
  g_signal_handlers_disconnect_by_data(download, parent);
  GtkWidget* dialog = gtk_file_chooser_dialog_new(
      "Save File", GTK_WINDOW(parent), GTK_FILE_CHOOSER_ACTION_SAVE, "_Cancel", GTK_RESPONSE_CANCEL,
      "_Save", GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  std::string name = safe_download_name(suggested_name ? suggested_name : "");
  gtk_file_chooser_set_current_name(chooser, name.c_str());
  // The user's download folder, else the home folder: never the program's
  // working folder.
  const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  gtk_file_chooser_set_current_folder(chooser, folder != nullptr ? folder : g_get_home_dir());
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  g_signal_connect(dialog, "response", G_CALLBACK(on_save_response), download);
  g_object_set_data_full(G_OBJECT(dialog), "download", g_object_ref(download), g_object_unref);
  gtk_widget_show(dialog);
  return TRUE;
}

}  // namespace

void take_download(WebKitDownload* download, GtkWindow* parent, const DownloadAllowed& allowed) {
  WebKitURIRequest* request = webkit_download_get_request(download);
  const char* uri = webkit_uri_request_get_uri(request);
  // The document that started it, as far as the request names it: a web
  // address's request names the document (a frame's too) unless that hides
  // it; a data: download's never does.
  SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request);
  const char* referrer = headers ? soup_message_headers_get_one(headers, "Referer") : nullptr;
  std::optional<std::string_view> initiator;
  if (referrer != nullptr) initiator = referrer;
  if (!allowed || !allowed(uri ? uri : "", initiator)) {
    webkit_download_cancel(download);
    return;
  }
  // Nothing is written unless the operator picks a place, and an existing
  // file only once the dialog has asked.
  webkit_download_set_allow_overwrite(download, FALSE);
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), parent);
}

}  // namespace tessmaren::shell::gtk
