// The user's preferred interface languages, most preferred first.
//
// Thread-safety: may be called from any thread; reads the environment on every call.
#pragma once

#include <string>
#include <vector>

namespace sorvik::winsys {

// Language names with their region, such as "ja-JP" or "uz", from LANGUAGE (a colon-separated
// list) and then from the locale that decides message texts (the first set one of LC_ALL,
// LC_MESSAGES and LANG). A codeset (".UTF-8") and a modifier ("@latin") are cut off, "_" is
// written as "-", the "C" and "POSIX" locales are skipped and a repeated name is kept once.
std::vector<std::string> preferred_ui_languages();

}  // namespace sorvik::winsys
