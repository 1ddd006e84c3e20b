/*
 * Asks the update module for the state of the feed once and prints the answer as plain text, with
 * release notes laid out by one function for newer releases and the installed one alike. A failed
 * check returns its error before anything is printed.
 */
#include "cli/update_cmd.hpp"

#include <cstdio>
#include <string>

#include <fmt/format.h>

#include "util/text.hpp"
#include "cli/terminal.hpp"

namespace sorvik::cli {

namespace {

// A command-line run never chooses an interface language.
constexpr std::string_view kNotesLanguage = "en";

// Writes the text as it is. Feed text must go through shown piece by piece beforehand, as escaping
// the finished string would also catch the line feeds of the layout.
void print(const std::string& text) { write_out(text); }

// A text of the feed as a terminal should show it: its control characters written out.
std::string shown(std::string_view feed_text) { return outside_text(Stream::Out, feed_text); }

}  // namespace

void print_release_notes(const update::Release& release) {
    std::string out = fmt::format("\nSorvik {}", shown(release.version));
    if (!release.date.empty()) out += fmt::format(" ({})", shown(release.date));
    out += '\n';
    for (const auto& line : update::notes_for_language(release, kNotesLanguage)) out += fmt::format("  - {}\n", shown(line));
    print(out);
}

Status run_update() {
    const update::UpdateInfo info = SORVIK_TRY(update::check_for_update());
    print(fmt::format("Installed: Sorvik {}\n", update::kCurrentVersion));
    if (!info.available) {
        print("This is the newest version.\n");
    } else {
        print(fmt::format("Sorvik {} is available. Install it from the app: Settings \u2192 Updates.\n",
                          shown(info.available->version)));
        for (const auto& release : info.new_releases) print_release_notes(release);
    }
    // Independent of the branch above: the installed version's notes are printed whether or not a
    // newer one exists, and left out when there is no entry for it.
    if (info.current_release) {
        print("\nIn your version:\n");
        print_release_notes(*info.current_release);
    }
    return {};
}

}  // namespace sorvik::cli
