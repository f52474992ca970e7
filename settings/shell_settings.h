// The program's compiled-in settings.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "shell/core/result.h"
#include "shell/core/settings.h"

namespace tessmaren::settings {

// The embedded data and texts the settings are made from.
struct SettingsSource {
  std::string dev_url;       // the SCADA server's base URL
  std::string version_text;  // semantic version, "0.1.0"
  std::span<const std::uint8_t> redirect_page_brotli;
  std::span<const std::uint8_t> outage_page_brotli;
  std::span<const std::uint8_t> default_icon_rgba;    // 32 x 32 RGBA
  std::span<const std::uint8_t> attention_icon_rgba;  // 32 x 32 RGBA, the tray asking
  std::vector<std::string> grant_window_patterns;     // parsed for every grant
  std::vector<std::string> extra_navigation_origins;  // absolute URLs
};

// What the build compiled in.
SettingsSource shipped_settings_source();

// Builds the whole record; fails when a text does not parse.
shell::Result<shell::ShellSettings> build_shell_settings(const SettingsSource& source);

// The grants: every granted shell operation for window `main`, local content only.
shell::Result<shell::GrantTable> build_grants(const std::vector<std::string>& window_patterns);

// The names granted, family by family.
const std::vector<std::string>& granted_operation_names();

}  // namespace tessmaren::settings
