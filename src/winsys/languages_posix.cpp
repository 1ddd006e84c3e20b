/*
 * Collects language tags from the environment into one list whose order is the preference. Entries
 * of LANGUAGE go in first, then the one deciding locale variable; both pass through
 * add_locale_name, which normalises, filters and drops repeats.
 */
#include "winsys/languages.hpp"

#include <algorithm>
#include <cstdlib>
#include <string_view>

namespace sorvik::winsys {
namespace {

void add_locale_name(std::vector<std::string>& out, std::string_view name) {
    // "sr_RS.UTF-8@latin" becomes "sr_RS.UTF-8", then "sr_RS", and is stored as "sr-RS".
    if (auto at = name.find('@'); at != std::string_view::npos) name = name.substr(0, at);
    if (auto dot = name.find('.'); dot != std::string_view::npos) name = name.substr(0, dot);
    if (name.empty() || name == "C" || name == "POSIX") return;
    std::string tag(name);
    std::replace(tag.begin(), tag.end(), '_', '-');
    if (std::find(out.begin(), out.end(), tag) == out.end()) out.push_back(std::move(tag));
}

const char* nonempty_env(const char* name) {
    const char* v = std::getenv(name);
    return v && *v ? v : nullptr;
}

}  // namespace

std::vector<std::string> preferred_ui_languages() {
    std::vector<std::string> out;
    if (const char* list = nonempty_env("LANGUAGE")) {
        std::string_view rest(list);
        while (true) {
            const auto colon = rest.find(':');
            // The last piece has no colon and is taken whole; empty pieces, as in "de::en", are
            // dropped by add_locale_name.
            add_locale_name(out, rest.substr(0, colon));
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
    }
    // The first of these that is set overrides the ones after it, as in the C library.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (const char* v = nonempty_env(name)) {
            add_locale_name(out, v);
            // Stops even when nothing was added: LC_ALL=C hides a LANG of de_DE.
            break;
        }
    }
    return out;
}

}  // namespace sorvik::winsys
