// The privacy summary: which lines stay on this computer, and when the card is tinted.
#include <gtest/gtest.h>

#include "ui/settings/privacy.hpp"
#include "ui/settings/settings.hpp"

namespace sorvik::ui::settings {
namespace {

using llm::ProviderKind;

// The engine decides where the audio goes and the provider where the transcript goes; the third
// line stays here in each case. The card is tinted only when audio and transcript both stay and a
// provider is set, which is why "no AI yet" is not tinted.
TEST(PrivacySummaryTest, LinesFollowTheEngineAndTheProvider) {
    struct Case {
        std::string name;
        bool remote_engine;
        std::optional<ProviderKind> provider;
        std::string base_url;
        bool tinted;
        bool audio_here;
        bool transcript_here;
    };
    // The base URL counts only for the compatible provider: the subscription tool is remote even
    // with a loopback address. The host is compared without regard to case, so LOCALHOST is local.
    const Case cases[] = {
        {"local everything", false, ProviderKind::OpenAiCompatible, "http://LOCALHOST:11434/v1", true, true, true},
        {"remote audio", true, ProviderKind::OpenAiCompatible, "http://127.0.0.1:1234/v1", false, false, true},
        {"compatible elsewhere", false, ProviderKind::OpenAiCompatible, "https://llm.example.com/v1", false, true, false},
        {"a subscription tool", false, ProviderKind::ClaudeCli, "http://127.0.0.1:1234/v1", false, true, false},
        {"no AI yet", false, std::nullopt, "", false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        config::Config config;
        config.transcription.engine = c.remote_engine ? config::TranscriptionEngine::OpenAi : config::TranscriptionEngine::Local;
        config.llm.compatible_base_url = c.base_url;
        const PrivacySummary s = privacy_summary(config, c.provider);
        // Ends the test on a wrong count, before the three lines are indexed.
        ASSERT_EQ(s.lines.size(), 3u);
        EXPECT_EQ(s.tinted, c.tinted);
        EXPECT_EQ(s.lines[0].stays_here, c.audio_here);
        EXPECT_EQ(s.lines[1].stays_here, c.transcript_here);
        EXPECT_TRUE(s.lines[2].stays_here);
    }
    // A fresh config for the exact wording, where only the address and the provider differ from
    // the defaults.
    config::Config config;
    config.llm.compatible_base_url = "https://llm.example.com/v1";
    EXPECT_EQ(privacy_summary(config, ProviderKind::OpenAiCompatible).lines[1].text,
              "Transcript text: sent to " + provider_display_name(ProviderKind::OpenAiCompatible) +
                  " to write the notes (the audio is not). Their terms for your plan apply.");
    EXPECT_EQ(privacy_summary(config, std::nullopt).lines[1].text, "Transcript: stays here — no AI is connected yet.");
}

}  // namespace
}  // namespace sorvik::ui::settings
