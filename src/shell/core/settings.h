// The read-only settings record the shell runs from. Plain values: built once
// (on the settings thread), moved to the UI thread and only read afterwards.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "shell/core/embedded_content.h"
#include "shell/core/grants.h"
#include "shell/core/semver.h"
#include "shell/core/url.h"

namespace tessmaren::shell {

struct WindowSettings {
  std::string label = "main";
  std::string url = "index.html";  // app-relative path, or an absolute URL
  std::string title;
  double width = 800;
  double height = 600;
  std::optional<double> min_width;
  std::optional<double> min_height;
  std::optional<double> max_width;
  std::optional<double> max_height;
  std::optional<double> x;  // no position: the window manager picks one
  std::optional<double> y;
  bool center = false;
  bool create = true;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool decorations = true;
  bool shadow = true;
  bool visible = true;
  bool focus = true;
  bool focusable = true;
  bool skip_taskbar = false;
  bool fullscreen = false;
  bool maximized = false;
  bool transparent = false;
  bool always_on_top = false;
  bool always_on_bottom = false;
  bool content_protected = false;
  bool drag_drop_enabled = true;
  bool zoom_hotkeys_enabled = false;
  bool incognito = false;
  bool use_https_scheme = false;
  std::optional<bool> devtools;  // not set: the backend's default
};

struct SecuritySettings {
  std::optional<std::string> csp;
  std::optional<std::string> dev_csp;
  bool freeze_prototype = false;
  bool asset_protocol_enabled = false;
  std::vector<std::string> asset_protocol_scope;
  bool isolation_frame = false;
  std::vector<std::pair<std::string, std::string>> extra_headers;
  // Origins besides the SCADA server's that the window may show (a plant's
  // own sign-in server, say): absolute URLs. They never get the bridge.
  std::vector<std::string> extra_navigation_origins;
};

struct PackageDetails {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string package_name;
};

// An RGBA image, four bytes a pixel, rows top to bottom.
struct RgbaIcon {
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct ShellSettings {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<WindowSettings> windows;
  std::string frontend_dist;  // a directory name, so pages resolve to the content address
  Url dev_url;
  SecuritySettings security;
  bool global_api_object = false;
  std::vector<std::string> bundle_icons;
  PackageDetails package;
  std::optional<RgbaIcon> default_window_icon;
  // The tray icon while it asks for attention: the window icon with a marker.
  std::optional<RgbaIcon> tray_attention_icon;
  EmbeddedContent content;
  GrantTable grants;
};

}  // namespace tessmaren::shell
