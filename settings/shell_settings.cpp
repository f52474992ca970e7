#include "settings/shell_settings.h"

#include "settings/build_config.h"
#include "shell/core/outage.h"

namespace tessmaren::settings {

using shell::Error;
using shell::Result;

namespace {

std::vector<std::string> words(std::string_view text) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while ((at = text.find_first_not_of(' ', at)) != std::string_view::npos) {
    std::size_t end = text.find(' ', at);
    out.emplace_back(text.substr(at, end - at));
    at = end;
  }
  return out;
}

}  // namespace

SettingsSource shipped_settings_source() {
  return SettingsSource{std::string(build_config::scada_base_url),
                        std::string(build_config::version),
                        build_config::redirect_page_brotli(),
                        build_config::outage_page_brotli(),
                        build_config::default_icon_rgba(),
                        build_config::attention_icon_rgba(),
                        {"main"},
                        words(build_config::extra_navigation_origins)};
}

Result<shell::ShellSettings> build_shell_settings(const SettingsSource& source) {
  shell::ShellSettings s;
  s.product_name = "Tessmaren";
  s.version = source.version_text;
  s.identifier = "com.tessmaren.runtime";

  shell::WindowSettings main;
  main.label = "main";
  main.url = "index.html";
  main.title = "Tessmaren";
  main.width = 1280;
  main.height = 800;
  main.min_width = 900;
  main.min_height = 600;
  s.windows.push_back(std::move(main));

  auto dev_url = shell::parse_url(source.dev_url);
  if (!dev_url) return dev_url.error();
  s.dev_url = std::move(dev_url).value();

  s.frontend_dist = "fallback";
  for (const auto& origin : source.extra_navigation_origins) {
    auto url = shell::parse_url(origin);
    if (!url) return Error{"extra navigation origin `" + origin + "`: " + url.error().message};
    s.security.extra_navigation_origins.push_back(origin);
  }
  s.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                    "icons/icon.icns", "icons/icon.ico"};

  auto version = shell::parse_semver(source.version_text);
  if (!version) return version.error();
  s.package = {"Tessmaren", std::move(version).value(), "you", "A Tessmaren", "app"};

  auto grants = build_grants(source.grant_window_patterns);
  if (!grants) return grants.error();
  s.grants = std::move(grants).value();

  if (source.default_icon_rgba.size() == 32 * 32 * 4)
    s.default_window_icon =
        shell::RgbaIcon{{source.default_icon_rgba.begin(), source.default_icon_rgba.end()}, 32, 32};
  if (source.attention_icon_rgba.size() == 32 * 32 * 4)
    s.tray_attention_icon = shell::RgbaIcon{
        {source.attention_icon_rgba.begin(), source.attention_icon_rgba.end()}, 32, 32};
  s.content.files.push_back({"/index.html", source.redirect_page_brotli});
  s.content.files.push_back({std::string(shell::outage_page_path), source.outage_page_brotli});
  return s;
}

}  // namespace tessmaren::settings
