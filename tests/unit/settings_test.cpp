#include <gtest/gtest.h>

#include "settings/build_config.h"
#include "settings/shell_settings.h"

namespace tessmaren::settings {
namespace {

TEST(Settings, ShippedRecordHoldsTheProgramsValues) {
  auto built = build_shell_settings(shipped_settings_source());
  ASSERT_TRUE(built.ok()) << built.error().message;
  const shell::ShellSettings& s = built.value();
  EXPECT_EQ(s.product_name, "Tessmaren");
  EXPECT_EQ(s.version, "0.1.0");
  EXPECT_EQ(s.identifier, "com.tessmaren.runtime");
  EXPECT_EQ(s.dev_url.text, build_config::scada_base_url);
  EXPECT_EQ(s.frontend_dist, "fallback");
  EXPECT_FALSE(s.global_api_object);
  EXPECT_EQ(s.bundle_icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                                      "icons/128x128@2x.png", "icons/icon.icns",
                                                      "icons/icon.ico"}));
  EXPECT_EQ(s.package.name, "Tessmaren");
  EXPECT_EQ(s.package.version, (shell::SemVer{0, 1, 0, "", ""}));
  EXPECT_EQ(s.package.authors, "you");
  EXPECT_EQ(s.package.description.size(), 11u);
  EXPECT_EQ(s.package.package_name, "app");

  // The window differs from a default one in title and sizes only.
  ASSERT_EQ(s.windows.size(), 1u);
  const shell::WindowSettings& w = s.windows[0];
  shell::WindowSettings defaults;
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.title, "Tessmaren");
  EXPECT_EQ(w.width, 1280);
  EXPECT_EQ(w.height, 800);
  EXPECT_EQ(w.min_width, 900);
  EXPECT_EQ(w.min_height, 600);
  EXPECT_FALSE(w.max_width || w.max_height || w.x || w.y || w.center || w.devtools);
  EXPECT_TRUE(w.create && w.visible && w.focus && w.focusable && w.resizable && w.maximizable &&
              w.minimizable && w.closable && w.decorations && w.shadow && w.drag_drop_enabled);
  EXPECT_FALSE(w.fullscreen || w.maximized || w.transparent || w.always_on_top ||
               w.always_on_bottom || w.content_protected || w.skip_taskbar ||
               w.zoom_hotkeys_enabled || w.incognito || w.use_https_scheme);
  EXPECT_EQ(defaults.label, w.label);
  EXPECT_EQ(defaults.url, w.url);

  const shell::SecuritySettings& sec = s.security;
  EXPECT_FALSE(sec.csp || sec.dev_csp || sec.freeze_prototype || sec.asset_protocol_enabled ||
               sec.isolation_frame);
  EXPECT_TRUE(sec.asset_protocol_scope.empty() && sec.extra_headers.empty());

  ASSERT_TRUE(s.default_window_icon);
  const shell::RgbaIcon& icon = *s.default_window_icon;
  EXPECT_EQ(icon.width, 32u);
  EXPECT_EQ(icon.height, 32u);
  ASSERT_EQ(icon.rgba.size(), 4096u);
  for (std::size_t corner : {0u, 31u, 31u * 32u, 32u * 32u - 1u})
    EXPECT_EQ(icon.rgba[corner * 4 + 3], 0) << "corner pixel " << corner << " is transparent";
  EXPECT_EQ(icon.rgba[(16 * 32 + 16) * 4 + 3], 255) << "the centre is opaque";

  // The tray's attention icon: the same picture, with an opaque red disc and a
  // white mark on it in the lower right corner; the rest unchanged.
  ASSERT_TRUE(s.tray_attention_icon);
  const shell::RgbaIcon& attention = *s.tray_attention_icon;
  ASSERT_EQ(attention.rgba.size(), 4096u);
  auto pixel = [&](const shell::RgbaIcon& i, int x, int y) {
    const std::uint8_t* p = &i.rgba[(y * 32 + x) * 4];
    return std::vector<int>{p[0], p[1], p[2], p[3]};
  };
  EXPECT_EQ(pixel(attention, 18, 26), (std::vector<int>{0xd0, 0x10, 0x10, 255})) << "red";
  EXPECT_EQ(pixel(attention, 22, 19), (std::vector<int>{255, 255, 255, 255})) << "the mark";
  EXPECT_EQ(pixel(attention, 8, 8), pixel(icon, 8, 8)) << "the picture itself unchanged";
  EXPECT_EQ(pixel(attention, 0, 0), pixel(icon, 0, 0));

  ASSERT_EQ(s.content.files.size(), 2u);
  EXPECT_EQ(s.content.files[0].path, "/index.html");
  EXPECT_EQ(s.content.files[1].path, "/outage.html");
  EXPECT_FALSE(s.grants.has_own_command_manifest);
  EXPECT_TRUE(s.grants.denied.empty());
}

TEST(Settings, ShippedBaseUrlIsHttpsOnPort474UnlessReplaced) {
  auto url = shell::parse_url(build_config::scada_base_url);
  ASSERT_TRUE(url.ok());
  EXPECT_EQ(url.value().path, "/");
  if (url.value().scheme == "https") {
    EXPECT_EQ(url.value().port, 474);
  }
}

TEST(Settings, ATextThatDoesNotParseFailsTheWholeBuild) {
  struct Case {
    const char* name;
    std::function<void(SettingsSource&)> spoil;
  } cases[] = {
      {"development address", [](SettingsSource& s) { s.dev_url = "https://scada host:474/"; }},
      {"relative address", [](SettingsSource& s) { s.dev_url = "//scada:474/"; }},
      {"version", [](SettingsSource& s) { s.version_text = "0.1"; }},
      {"window pattern", [](SettingsSource& s) { s.grant_window_patterns = {"ma in"}; }},
      {"empty window pattern", [](SettingsSource& s) { s.grant_window_patterns = {""}; }},
  };
  for (const auto& c : cases) {
    SettingsSource source = shipped_settings_source();
    c.spoil(source);
    auto built = build_shell_settings(source);
    EXPECT_FALSE(built.ok()) << c.name;
    if (!built.ok()) {
      EXPECT_FALSE(built.error().message.empty()) << c.name;
    }
  }
}

}  // namespace
}  // namespace tessmaren::settings
