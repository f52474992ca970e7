// The program's own logic, registered with the shell at start-up.
#pragma once

#include <string_view>

#include "shell/shell.h"

namespace tessmaren::app {

// Builds the tray icon and its menu, then makes closing the main window hide it.
shell::Status setup(const shell::ShellHandle& app);

// "open" brings the main window back; "quit" ends the process.
void on_tray_menu(const shell::ShellHandle& app, std::string_view item_id);

// Shows the main window and brings it to the front, if there is one.
void bring_main_window_back(const shell::ShellHandle& app);

// Every close request of the main window hides it instead.
void on_main_window_event(const shell::WindowHandle& main, shell::WindowEvent& event);

// The page commands `request_attention` and `notify`; false for any other name.
bool dispatch_page_command(shell::Invocation& call);

void request_attention(const shell::ShellHandle& app);
void notify(const shell::ShellHandle& app, std::string title, std::string body);

}  // namespace tessmaren::app
