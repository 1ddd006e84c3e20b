/*
 * Decides whether a program counts as a meeting app under the user's settings, and finds a
 * readable name for it. Both jobs lowercase the program's name and path text and search it, the
 * first for the configured ignore and trigger entries, the second for the keys of a fixed table.
 * They share no state, and meeting_app_rules hands them out together as a pair of functions.
 */
#include "cli/detail/meeting_apps.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

#include <fmt/format.h>
#include <utf8proc.h>

#include "util/text.hpp"

namespace sorvik::cli::detail {

namespace {

// Keys must be lowercase, because they are compared with lowercased text. The first matching row
// wins: text with the words "chrome" and "teams" gives "Microsoft Teams", since that row comes
// earlier.
constexpr std::array<std::pair<std::string_view, std::string_view>, 39> kDisplayNames{{
    {"zoom", "Zoom"},           {"teams", "Microsoft Teams"}, {"msteams", "Microsoft Teams"},
    {"webex", "Webex"},         {"slack", "Slack"},           {"discord", "Discord"},
    {"skype", "Skype"},         {"facetime", "FaceTime"},     {"avconferenced", "FaceTime"},
    {"whatsapp", "WhatsApp"},   {"telegram", "Telegram"},     {"naver", "LINE"},
    {"line", "LINE"},           {"kakaotalk", "KakaoTalk"},   {"wechat", "WeChat"},
    {"xinwechat", "WeChat"},    {"dingtalk", "DingTalk"},     {"viber", "Viber"},
    {"chatwork", "Chatwork"},   {"zoho", "Zoho"},             {"gotomeeting", "GoTo Meeting"},
    {"ringcentral", "RingCentral"}, {"bluejeans", "BlueJeans"}, {"lark", "Lark"},
    {"feishu", "Feishu"},       {"chime", "Amazon Chime"},    {"around", "Around"},
    {"tuple", "Tuple"},         {"gather", "Gather"},         {"chrome", "Google Chrome"},
    {"msedge", "Microsoft Edge"}, {"edge", "Microsoft Edge"}, {"firefox", "Firefox"},
    {"safari", "Safari"},       {"webkit", "Safari"},         {"arc", "Arc"},
    {"brave", "Brave"},         {"vivaldi", "Vivaldi"},       {"opera", "Opera"},
}};

// The loop variable is unsigned char because std::isspace is undefined for negative values. Empty
// text counts as blank.
bool blank(std::string_view text) {
    for (unsigned char c : text)
        if (!std::isspace(c)) return false;
    return true;
}

std::string trim(std::string_view text) {
    std::size_t b = 0, e = text.size();
    while (b < e && std::isspace(static_cast<unsigned char>(text[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1]))) --e;
    return std::string(text.substr(b, e - b));
}

// Accepts both separators: "C:\Apps\Zoom.exe" gives "Zoom.exe". Text without a separator comes
// back whole, and text ending in one gives an empty string.
std::string last_component(std::string_view path) {
    const std::size_t cut = path.find_last_of("/\\");
    return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

// The pieces of `text` between characters that are neither letters nor digits.
std::vector<std::string> words(std::string_view text) {
    std::vector<std::string> out;
    std::string current;
    const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
    utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(text.size());
    while (left > 0) {
        utf8proc_int32_t cp = 0;
        utf8proc_ssize_t n = utf8proc_iterate(p, left, &cp);
        // An invalid byte is skipped alone and acts as a separator; without the step of 1 the loop
        // would not advance.
        if (n <= 0) {
            n = 1;
            cp = -1;
        }
        const utf8proc_category_t cat = cp >= 0 ? utf8proc_category(cp) : UTF8PROC_CATEGORY_CN;
        // The ranges rely on the order of utf8proc's category constants. Combining marks lie
        // between letters and numbers, so they split words.
        const bool word = (cat >= UTF8PROC_CATEGORY_LU && cat <= UTF8PROC_CATEGORY_LO) ||
                          (cat >= UTF8PROC_CATEGORY_ND && cat <= UTF8PROC_CATEGORY_NO);
        if (word) {
            current.append(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n));
        } else if (!current.empty()) {
            out.push_back(std::move(current));
            // A moved-from string has unspecified content, so it is cleared before reuse.
            current.clear();
        }
        p += n;
        left -= n;
    }
    if (!current.empty()) out.push_back(std::move(current));
    return out;
}

}  // namespace

// Ignore entries are checked first and beat triggers. With no triggers configured, whatever is not
// ignored is accepted.
bool is_meeting_app(const config::Config& settings, std::string_view name, const std::optional<std::string>& path) {
    // Matched against the program's own name and its executable's file name, never against the
    // folders above it: a user or folder name must not decide what gets recorded.
    const std::string text =
        util::lowercase(fmt::format("{} {}", name, path ? last_component(*path) : std::string()));
    for (const std::string& entry : settings.recording.ignore_apps) {
        // A blank entry would match too much: an empty one is found in any text, and a single
        // space matches the one joining name and file name.
        if (blank(entry)) continue;
        if (text.find(util::lowercase(entry)) != std::string::npos) return false;
    }
    const auto& triggers = settings.recording.trigger_apps;
    if (triggers.empty()) return true;
    for (const std::string& entry : triggers) {
        if (blank(entry)) continue;
        if (text.find(util::lowercase(entry)) != std::string::npos) return true;
    }
    return false;
}

std::string meeting_app_name(const audio::AudioApp& app) {
    // Falls back from the name to the path, then to the process id, so there is some text to work
    // with.
    std::string base = !blank(app.name) ? app.name : app.path ? *app.path : fmt::format("pid {}", app.pid);
    const std::string text = util::lowercase(fmt::format("{} {}", base, app.path.value_or("")));
    const std::vector<std::string> pieces = words(text);
    for (const auto& [key, display] : kDisplayNames) {
        // Keys of up to five characters must equal a whole word, or "arc" would match "search";
        // longer ones may appear anywhere.
        const bool match = key.size() > 5 ? text.find(key) != std::string::npos
                                          : std::find(pieces.begin(), pieces.end(), key) != pieces.end();
        if (match) return std::string(display);
    }
    std::string name = last_component(base);
    while (name.ends_with(".exe")) name.resize(name.size() - 4);
    // Cuts from the suffix onward: "Acme Helper (Renderer)" becomes "Acme".
    if (const std::size_t helper = name.find(" Helper"); helper != std::string::npos) name.resize(helper);
    return trim(name);
}

MeetingAppRules meeting_app_rules() { return {meeting_app_name, is_meeting_app}; }

}  // namespace sorvik::cli::detail
