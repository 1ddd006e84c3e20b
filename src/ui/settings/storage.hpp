// The Storage tab: where the files are, how much room the meetings and the speech-to-text models
// take (measured on a job and kept until something asks for a new measurement), the largest
// meetings with their deletions, and the automatic clean-up with "Clean up now".
//
// Thread-safety: the window thread; measuring, cleaning up and the folder picker run on jobs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "config/config.hpp"
#include "model/model.hpp"
#include "storage/storage.hpp"
#include "ui/jobs/jobs.hpp"

namespace sorvik::ui::settings {

// What the tab keeps between frames.
struct StorageState {
    std::optional<storage::StorageReport> report;  // never cleared, only replaced
    std::optional<jobs::JobSlot<storage::StorageReport>> measuring;
    bool remeasure = false;
    std::optional<jobs::JobSlot<std::string>> cleaning;
    // "Change…": the folder picker, open on a job (none: cancelled).
    std::optional<jobs::JobSlot<Result<std::optional<std::filesystem::path>>>> picking;
};

// One choice of "Remove the audio": what it stores in the two settings.
struct AudioRemoval {
    bool after_analysis = false;
    std::uint32_t days = 0;
    friend bool operator==(const AudioRemoval&, const AudioRemoval&) = default;
};
// The choices of "Remove the audio" and of "Delete whole meetings", translated.
std::vector<std::pair<AudioRemoval, std::string>> audio_removal_choices();
std::vector<std::pair<std::uint32_t, std::string>> meeting_deletion_choices();
// The closed texts: "As soon as the notes are written" whenever the notes setting is on, else the
// choice of the stored days, else "After {n} days".
std::string audio_removal_shown(bool after_analysis, std::uint32_t days);
std::string meeting_deletion_shown(std::uint32_t days);
// Meetings of the report started at least `days` whole days before `now`.
std::size_t meetings_older_than(const storage::StorageReport& report, std::uint32_t days, const model::DateTime& now);
// The rows of the "Meetings by size" list, and the meetings left out after them.
inline constexpr std::size_t kLargestRows = 50;

}  // namespace sorvik::ui::settings
