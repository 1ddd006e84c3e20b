// The platform this build is for: the one place the build's platform is named, so callers pick
// the platform's variant of a check or a text without testing the build themselves.
#pragma once

#include <string_view>

namespace sorvik::winsys {

enum class Platform { Windows, Linux };

#ifdef _WIN32
inline constexpr Platform kPlatform = Platform::Windows;
#else
inline constexpr Platform kPlatform = Platform::Linux;
#endif

// The platform's word in reports ("windows" or "linux").
constexpr std::string_view platform_word(Platform p) { return p == Platform::Windows ? "windows" : "linux"; }

}  // namespace sorvik::winsys
