#include "i18n/i18n.hpp"

#include <array>
#include <atomic>
#include <unordered_map>

#include <fmt/format.h>

#include "winsys/languages.hpp"

namespace sorvik::i18n {
namespace {

using Map = std::unordered_map<std::string_view, std::string_view>;

std::atomic<std::uint8_t> g_current{static_cast<std::uint8_t>(UiLanguage::English)};

// One map per translated language, indexed by UiLanguage value minus one.
const std::array<Map, 4>& tables() {
    static const std::array<Map, 4> maps = [] {
        std::array<Map, 4> m;
        const auto rows = translation_rows();
        for (Map& map : m) map.reserve(rows.size());
        for (const TranslationRow& r : rows) {
            m[0].insert_or_assign(r.en, r.ja);
            m[1].insert_or_assign(r.en, r.ru);
            m[2].insert_or_assign(r.en, r.uz);
            m[3].insert_or_assign(r.en, r.ko);
        }
        return m;
    }();
    return maps;
}

// Unicode White_Space, as UTF-8: enough to trim a setting typed with any keyboard.
std::size_t space_length(std::string_view s) {
    if (s.empty()) return 0;
    const auto b = static_cast<unsigned char>(s[0]);
    if (b == ' ' || (b >= 0x09 && b <= 0x0D)) return 1;
    static constexpr std::string_view kWide[] = {
        "\u0085", "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005",
        "\u2006", "\u2007", "\u2008", "\u2009", "\u200A", "\u2028", "\u2029", "\u202F", "\u205F", "\u3000",
    };
    for (std::string_view w : kWide)
        if (s.starts_with(w)) return w.size();
    return 0;
}

std::string_view trim(std::string_view s) {
    while (std::size_t n = space_length(s)) s.remove_prefix(n);
    while (!s.empty()) {
        // Step back over one UTF-8 character and test it.
        std::size_t start = s.size() - 1;
        while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
        if (space_length(s.substr(start)) != s.size() - start) break;
        s.remove_suffix(s.size() - start);
    }
    return s;
}

UiLanguage system_choice(std::span<const std::string> preferred) {
    for (const std::string& tag : preferred)
        if (auto lang = ui::ui_language_from_tag(tag)) return *lang;
    return UiLanguage::English;
}

}  // namespace

UiLanguage choose_ui_language(std::string_view setting, std::span<const std::string> preferred) {
    if (trim(setting).empty() || setting == "auto") return system_choice(preferred);
    if (auto lang = ui::ui_language_from_tag(setting)) return *lang;
    return system_choice(preferred);
}

void set_ui_language(std::string_view setting) {
    const std::vector<std::string> preferred = winsys::preferred_ui_languages();
    set_current_ui_language(choose_ui_language(setting, preferred));
}

void set_current_ui_language(UiLanguage language) {
    g_current.store(static_cast<std::uint8_t>(language), std::memory_order_relaxed);
}

UiLanguage current_ui_language() { return static_cast<UiLanguage>(g_current.load(std::memory_order_relaxed)); }

std::string_view tr(std::string_view english) {
    const std::uint8_t lang = g_current.load(std::memory_order_relaxed);
    if (lang == 0 || lang > 4) return english;
    const Map& map = tables()[lang - 1];
    if (auto it = map.find(english); it != map.end()) return it->second;
    return english;
}

std::string tr_args(std::string_view english, std::span<const Arg> args) {
    std::string text(tr(english));
    for (const auto& [name, value] : args) {
        const std::string key = fmt::format("{{{}}}", name);
        std::string out;
        std::size_t copied = 0;
        for (std::size_t hit = text.find(key); hit != std::string::npos; hit = text.find(key, copied)) {
            out.append(text, copied, hit - copied).append(value);
            copied = hit + key.size();
        }
        if (copied == 0) continue;  // this placeholder is not in the text
        out.append(text, copied);
        text = std::move(out);
    }
    return text;
}

std::string tr_args(std::string_view english, std::initializer_list<Arg> args) {
    return tr_args(english, std::span<const Arg>(args.begin(), args.size()));
}

}  // namespace sorvik::i18n

namespace sorvik::ui {

std::optional<UiLanguage> ui_language_from_tag(std::string_view tag) {
    tag = i18n::trim(tag);
    tag = tag.substr(0, tag.find_first_of("-_"));
    if (tag.size() != 2) return std::nullopt;
    std::string lower(tag);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (lower == "en") return UiLanguage::English;
    if (lower == "ja") return UiLanguage::Japanese;
    if (lower == "ru") return UiLanguage::Russian;
    if (lower == "uz") return UiLanguage::Uzbek;
    if (lower == "ko") return UiLanguage::Korean;
    return std::nullopt;
}

}  // namespace sorvik::ui
