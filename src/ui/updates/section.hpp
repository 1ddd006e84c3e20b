// The updates section of the settings' About tab: the installed version with "Check for
// updates", the automatic-check switch, the last error, the available update's panel or "You
// have the newest version.", and the installed version's notes. Its buttons start the check and
// the download on the updates' own jobs; the switch's change is handed back for the window to
// save.
//
// Thread-safety: the window thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ui/platform/platform.hpp"
#include "ui/updates/updates.hpp"
#include "ui/widgets/widgets.hpp"

namespace sorvik::ui::updates {

// What the section reads of the window besides the updates' state.
struct SectionContext {
    widgets::RepaintHandle repaint;
    bool& check_updates;                         // the automatic-check setting
    std::optional<std::string> recorder_state;   // the recorder's last published state name
    bool meeting_jobs_running = false;
    bool activities_running = false;
    std::shared_ptr<platform::Opener> opener;
    std::string_view program_page;               // the program's web page ("Go to website")
};

// Draws the section; true when the automatic-check switch changed (the settings are to be saved).
bool updates_section(widgets::Gui& g, UpdatesState& state, const SectionContext& ctx);

}  // namespace sorvik::ui::updates
