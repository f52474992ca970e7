// What a desktop notification carries: its identity and, for Windows, the
// toast document.
#pragma once

#include <string>
#include <string_view>

namespace tessmaren::shell {

inline constexpr std::string_view powershell_app_id =
    "{1AC14E77-02E7-4E5D-B744-2EB1AE5198B7}\\WindowsPowerShell\\v1.0\\powershell.exe";

// A program run from a development build directory (a Windows path ending in
// "\target\debug" or "\target\release", compared byte for byte) has no
// registered identity of its own, so its notifications borrow PowerShell's.
std::string notification_identity(std::string_view program_directory,
                                  std::string_view app_identifier);

// The directory part of a program path (either separator).
std::string directory_of(std::string_view program_path);

std::string xml_escape(std::string_view text);

// The toast XML: short, silent, title / empty line / body.
std::string toast_document(std::string_view title, std::string_view body,
                           unsigned windows_major_version);

}  // namespace tessmaren::shell
