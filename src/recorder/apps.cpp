#include "recorder/apps.hpp"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/utf8.hpp"
#include "util/text.hpp"

namespace sorvik::recorder {

namespace {

// Searched in this order; keys are lower case. Keys of more than five characters match anywhere,
// shorter ones only as a whole word (so "line" is not found in "online").
constexpr std::array<std::pair<std::string_view, std::string_view>, 39> kDisplayNames{{
    {"zoom", "Zoom"},
    {"teams", "Microsoft Teams"},
    {"msteams", "Microsoft Teams"},
    {"webex", "Webex"},
    {"slack", "Slack"},
    {"discord", "Discord"},
    {"skype", "Skype"},
    {"facetime", "FaceTime"},
    {"avconferenced", "FaceTime"},
    {"whatsapp", "WhatsApp"},
    {"telegram", "Telegram"},
    {"naver", "LINE"},
    {"line", "LINE"},
    {"kakaotalk", "KakaoTalk"},
    {"wechat", "WeChat"},
    {"xinwechat", "WeChat"},
    {"dingtalk", "DingTalk"},
    {"viber", "Viber"},
    {"chatwork", "Chatwork"},
    {"zoho", "Zoho"},
    {"gotomeeting", "GoTo Meeting"},
    {"ringcentral", "RingCentral"},
    {"bluejeans", "BlueJeans"},
    {"lark", "Lark"},
    {"feishu", "Feishu"},
    {"chime", "Amazon Chime"},
    {"around", "Around"},
    {"tuple", "Tuple"},
    {"gather", "Gather"},
    {"chrome", "Google Chrome"},
    {"msedge", "Microsoft Edge"},
    {"edge", "Microsoft Edge"},
    {"firefox", "Firefox"},
    {"safari", "Safari"},
    {"webkit", "Safari"},
    {"arc", "Arc"},
    {"brave", "Brave"},
    {"vivaldi", "Vivaldi"},
    {"opera", "Opera"},
}};
constexpr std::size_t kLongestWordKey = 5;

std::string name_and_path(std::string_view name, const std::optional<std::string>& path) {
    return util::lowercase(fmt::format("{} {}", name, path.value_or("")));
}

bool contains_entry(const std::string& text, const std::string& entry) {
    return text.find(util::lowercase(entry)) != std::string::npos;
}

std::vector<std::string_view> words_of(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto ch = base::decode_utf8(text, i);
        if (!util::is_letter_or_number(ch.code)) {
            if (i > start) words.push_back(text.substr(start, i - start));
            start = i + ch.length;
        }
        i += ch.length;
    }
    if (text.size() > start) words.push_back(text.substr(start));
    return words;
}

std::string_view after_last_separator(std::string_view s) {
    const auto cut = s.find_last_of("/\\");
    return cut == std::string_view::npos ? s : s.substr(cut + 1);
}

std::string_view without_exe(std::string_view s) {
    while (s.ends_with(".exe")) s.remove_suffix(4);
    return s;
}

}  // namespace

bool is_meeting_app(const config::Config& config, std::string_view name, const std::optional<std::string>& path) {
    const std::string text = name_and_path(name, path);
    // Ignore entries are short words ("obs", "siri"): matched against the folders above the
    // program they would let a user name such as "jacobs" switch recording off for every app.
    std::optional<std::string> file;
    if (path) {
        const std::size_t cut = path->find_last_of("/\\");
        file = cut == std::string::npos ? *path : path->substr(cut + 1);
    }
    const std::string own = name_and_path(name, file);
    for (const auto& entry : config.recording.ignore_apps) {
        if (base::is_blank(entry)) continue;
        if (contains_entry(own, entry)) return false;
    }
    const auto& triggers = config.recording.trigger_apps;
    if (triggers.empty()) return true;
    for (const auto& entry : triggers) {
        if (base::is_blank(entry)) continue;
        if (contains_entry(text, entry)) return true;
    }
    return false;
}

std::string meeting_app_name(const audio::AudioApp& app) {
    std::string base;
    if (!base::is_blank(app.name)) {
        base = app.name;
    } else if (app.path) {
        base = *app.path;
    } else {
        base = fmt::format("pid {}", app.pid);
    }
    const std::string text = name_and_path(base, app.path);
    const auto words = words_of(text);
    for (const auto& [key, display] : kDisplayNames) {
        const bool found = key.size() > kLongestWordKey
                               ? text.find(key) != std::string::npos
                               : std::find(words.begin(), words.end(), key) != words.end();
        if (found) return std::string(display);
    }
    std::string_view stem = without_exe(after_last_separator(base));
    if (const auto helper = stem.find(" Helper"); helper != std::string_view::npos) stem = stem.substr(0, helper);
    return std::string(base::trim_unicode_space(stem));
}

std::string app_names_from_paths(const std::optional<std::string>& path, std::string_view name) {
    const std::string s = util::lowercase(path ? std::string_view(*path) : name);
    if (s.find('.') == std::string::npos || s.find_first_of("/\\") != std::string::npos) {
        return std::string(without_exe(after_last_separator(s)));
    }
    return s;
}

}  // namespace sorvik::recorder
