// The name a language is shown under in the meeting page: its own name ("Deutsch", "日本語")
// for the languages notes are usually written in, else its English name.
//
// Thread-safety: any thread.
#pragma once

#include <string>
#include <string_view>

namespace sorvik::ui::meetings {

// The language's own name for a two-letter code that has one; otherwise its English name
// without the bracketed code; a code neither knows comes back unchanged.
std::string language_name(std::string_view code);

}  // namespace sorvik::ui::meetings
