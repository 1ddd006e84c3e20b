// The "Where your meetings go" card of the AI & notes tab: for the current settings, where the
// audio and the transcript go and where everything is kept, each line marked as staying on this
// computer or leaving it. Drawn from the settings every frame; it changes nothing.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.hpp"
#include "llm/llm.hpp"
#include "ui/widgets/widgets.hpp"

namespace sorvik::ui::settings {

struct PrivacyLine {
    char32_t glyph = 0;
    bool stays_here = false;
    std::string text;  // translated
    friend bool operator==(const PrivacyLine&, const PrivacyLine&) = default;
};
struct PrivacySummary {
    bool tinted = false;  // a local AI writes the notes and the speech is turned into text here
    std::vector<PrivacyLine> lines;
};
// `provider`: the effective provider kind (none: no AI is connected).
PrivacySummary privacy_summary(const config::Config& config, std::optional<llm::ProviderKind> provider);

// One line: the glyph in green (stays here) or amber, the text wrapping in the strong colour.
void privacy_line(widgets::Gui& g, const PrivacyLine& line);
void privacy_card(widgets::Gui& g, const PrivacySummary& summary);

}  // namespace sorvik::ui::settings
