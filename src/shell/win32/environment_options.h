// The options the web view environment is created with: the engine's
// command-line switches, the rest left at the engine's defaults.
#pragma once

#include <string>
#include <vector>

#include "shell/win32/com.h"
#include "shell/win32/webview2_api.h"

namespace tessmaren::shell::win32 {

// The runtime version whose interfaces the program uses (ICoreWebView2_14
// came with it); an older runtime refuses the environment.
inline constexpr const wchar_t* target_runtime_version = L"101.0.1245.22";

// Media may start with sound without the operator's click or key.
inline constexpr const wchar_t* autoplay_switch = L"--autoplay-policy=no-user-gesture-required";

// A page the engine takes for hidden (its window minimised: the view is set
// invisible) keeps its timers at the rates it asked for, as in a shown
// window: no budget of one wake-up a second, none of once a minute later.
inline constexpr const wchar_t* timers_unthrottled_switches =
    L"--disable-background-timer-throttling --disable-features=IntensiveWakeUpThrottling";

// The engine switches for a window's web view, blank-separated.
std::wstring engine_switches(bool media_without_gesture);

// The user's preferred UI languages as Windows names them, most preferred
// first; empty when Windows cannot say.
std::vector<std::string> system_ui_languages();

// The options the environment is made with: the switches, and the language
// the engine's own texts and the page's navigator.language follow, the same
// tag the Linux engine gets first.
ComRef<webview2::ICoreWebView2EnvironmentOptions> make_environment_options(
    std::wstring additional_browser_arguments, std::wstring language);

}  // namespace tessmaren::shell::win32
