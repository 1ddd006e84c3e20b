// `sorvik update`: the installed version, whether the feed offers a newer one and what it brings,
// and the notes of the installed version. The command line installs nothing: it points the user
// at the app, which downloads and verifies the installer.
#pragma once

#include "base/error.hpp"
#include "update/update.hpp"

namespace sorvik::cli {

// A blank line, "Sorvik {version}" with " ({date})" when there is a date, then "  - {line}" for
// each English note line; on standard output.
void print_release_notes(const update::Release& release);

// Checks the feed even when update checks are turned off in the settings: they are not read.
Status run_update();

}  // namespace sorvik::cli
