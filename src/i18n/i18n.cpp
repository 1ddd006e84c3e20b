/*
 * Turns English interface text into the current language's text and decides which language is
 * current. A setting or a system language tag is reduced to a UiLanguage and kept as one atomic
 * byte; tr reads that byte on each call, so a change takes effect at the next lookup. The rows of
 * the separate parts are joined once into one list, and four hash maps from English to translation
 * are built from it at the first lookup in a language other than English. The maps hold views and
 * not copies, so the text behind the rows must live as long as the program. tr_args translates
 * first and fills in placeholders afterwards, and the helpers in sorvik::ui deal with language
 * tags, codes and release notes.
 */
#include "i18n/i18n.hpp"

#include <array>
#include <atomic>
#include <unordered_map>

#include <fmt/format.h>

#include "base/utf8.hpp"
#include "i18n/detail/tables.hpp"
#include "winsys/languages.hpp"

namespace sorvik::i18n {
namespace {

using Map = std::unordered_map<std::string_view, std::string_view>;

// Holds a UiLanguage value as its plain number. Relaxed ordering is enough for its loads and
// stores because the byte announces no other data: the maps are guarded by the initialisation of
// their own static variable.
std::atomic<std::uint8_t> g_current{static_cast<std::uint8_t>(UiLanguage::English)};

// One map per translated language, indexed by UiLanguage value minus one.
const std::array<Map, 4>& tables() {
    // A function-local static is initialised once even when several threads arrive together; the
    // others wait until the maps are complete. After that the maps are const, so lookups need no
    // lock.
    static const std::array<Map, 4> maps = [] {
        std::array<Map, 4> m;
        const auto rows = translation_rows();
        // No map can hold more entries than there are rows, so reserving that many up front avoids
        // rehashing while the maps are filled.
        for (Map& map : m) map.reserve(rows.size());
        for (const TranslationRow& r : rows) {
            // The index must stay the UiLanguage value minus one, because tr picks the map that
            // way: Japanese is 1 and goes to m[0], Korean is 4 and goes to m[3]. If two rows have
            // the same English key, the later row's translations replace the earlier ones, so the
            // order of the parts in translation_rows decides which is shown.
            m[0].insert_or_assign(r.en, r.ja);
            m[1].insert_or_assign(r.en, r.ru);
            m[2].insert_or_assign(r.en, r.uz);
            m[3].insert_or_assign(r.en, r.ko);
        }
        return m;
    }();
    return maps;
}


// Walks the list from most to least preferred and takes the first tag that names a supported
// language. With "de-DE", "ru-RU", "en-US" the German tag gives nothing, so the result is Russian
// and the English tag is not reached. An empty list, or one without a supported tag, gives
// English.
UiLanguage system_choice(std::span<const std::string> preferred) {
    for (const std::string& tag : preferred)
        if (auto lang = ui::ui_language_from_tag(tag)) return *lang;
    return UiLanguage::English;
}

}  // namespace

// The list is wider than the set of interface languages: it also names languages such as German
// and Turkish that have no UiLanguage value. An entry here therefore does not make a language
// selectable for the interface.
std::span<const std::pair<std::string_view, std::string_view>> own_language_names() {
    static constexpr std::pair<std::string_view, std::string_view> kNames[] = {
        {"ja", "日本語"},  {"en", "English"},    {"ru", "Русский"}, {"uz", "O\u02bbzbekcha"}, {"ko", "한국어"},
        {"zh", "中文"},    {"de", "Deutsch"},    {"fr", "Français"}, {"es", "Español"},       {"tr", "Türkçe"},
        {"kk", "Қазақша"}, {"uk", "Українська"}, {"vi", "Tiếng Việt"},
    };
    return kNames;
}

// Compares the code exactly as given, without trimming, lower-casing or cutting off a region: "ja"
// finds a name, while "JA" and "ja-JP" give nothing. A caller holding a full tag has to reduce it
// first. The returned view points at a string literal and so stays valid.
std::optional<std::string_view> own_language_name(std::string_view code) {
    for (const auto& [known, name] : own_language_names())
        if (known == code) return name;
    return std::nullopt;
}

std::span<const TranslationRow> translation_rows() {
    // Built at the first call and not changed afterwards, which keeps the returned span valid for
    // later callers. tables() relies on this too, since it reads the rows from here while building
    // its maps.
    static const std::vector<TranslationRow> rows = [] {
        std::vector<TranslationRow> all;
        // The braces hold pointers to functions, which must all have the same type for the loop
        // variable to be deduced. Order matters when a key occurs in more than one part: the part
        // further down the list wins in tables(). A part that is not listed here is never read,
        // and its texts would appear in English.
        for (auto part : {detail::general_rows, detail::window_shell_rows, detail::look_rows, detail::sidebar_rows,
                          detail::meeting_list_rows, detail::settings_rows, detail::meeting_page_rows,
                          detail::ai_settings_rows, detail::notes_rows,
                          detail::meeting_tabs_rows, detail::progress_rows, detail::storage_rows,
                          detail::edits_rows, detail::notes_toolbar_rows,
                          detail::projects_rows, detail::header_actions_rows, detail::checks_rows,
                          detail::damage_rows}) {
            const auto span = part();
            // Copies the rows, but each row is just five string views. The characters stay where
            // the part keeps them, so a part has to return rows whose texts have static storage,
            // such as string literals.
            all.insert(all.end(), span.begin(), span.end());
        }
        return all;
    }();
    return rows;
}

// Tries the setting first and falls back to the system's list whenever it names no supported
// language. "ko-KR" gives Korean whatever the system prefers; "fr" is a readable tag but not a
// supported one, so the system's list decides.
UiLanguage choose_ui_language(std::string_view setting, std::span<const std::string> preferred) {
    // The comparison with "auto" is exact, but variants still end up in the same place: " auto "
    // or "AUTO" passes this test, is rejected below as a tag because it is not two letters long,
    // and reaches the system's choice on the last line.
    if (base::trim_unicode_space(setting).empty() || setting == "auto") return system_choice(preferred);
    if (auto lang = ui::ui_language_from_tag(setting)) return *lang;
    return system_choice(preferred);
}

// The system's list is read anew on each call, so a later change of the system's languages is
// taken up only when this runs again. The vector is a named local because choose_ui_language
// receives only a span over it.
void set_ui_language(std::string_view setting) {
    const std::vector<std::string> preferred = winsys::preferred_ui_languages();
    set_current_ui_language(choose_ui_language(setting, preferred));
}

// Replaces the byte without consulting the setting or the system. Texts already obtained from tr
// stay as they are; whoever displays them has to look them up again to show the new language.
void set_current_ui_language(UiLanguage language) {
    g_current.store(static_cast<std::uint8_t>(language), std::memory_order_relaxed);
}

UiLanguage current_ui_language() { return static_cast<UiLanguage>(g_current.load(std::memory_order_relaxed)); }

// Looks the text up by its content, so a key built at run time works as well as a literal. The
// fallback to English applies only when the key is missing: a row that exists with an empty
// translation gives empty text.
std::string_view tr(std::string_view english) {
    // The byte is read once into a local, so the range check and the index below use the same
    // value even if another thread changes the language in between.
    const std::uint8_t lang = g_current.load(std::memory_order_relaxed);
    // Zero is English, which needs no lookup, so a program that stays in English does not build
    // the maps through this function. The upper bound keeps the index below within the four maps;
    // it must grow together with them and with UiLanguage when a language is added.
    if (lang == 0 || lang > 4) return english;
    const Map& map = tables()[lang - 1];
    if (auto it = map.find(english); it != map.end()) return it->second;
    return english;
}

// Translation comes before replacement because the table's keys contain the placeholders: "Use
// {name}" is a key, while the text with a name filled in is not. Since the pairs are looked up by
// name, a translation may put its placeholders in another order than the English text.
std::string tr_args(std::string_view english, std::span<const Arg> args) {
    // A copy is needed because tr returns a view of the table or of the argument, and the loop
    // below rewrites the text.
    std::string text(tr(english));
    // Pairs are applied one after another to the same text, so a value inserted by an earlier pair
    // is searched by the later ones. If the first value contains "{n}" and a later pair is named
    // n, that part of the value is replaced too; the order of the pairs matters for values that
    // may contain braces.
    for (const auto& [name, value] : args) {
        // In a format string, doubled braces stand for literal ones, so the name n gives the key
        // "{n}". The closing brace belongs to the match: the name date matches "{date}" but not
        // "{date:%Y%m%d}", which stays as written.
        const std::string key = fmt::format("{{{}}}", name);
        std::string out;
        std::size_t copied = 0;
        // Builds the result in a second string, with copied marking how much of the source is
        // done. For "{n} of {n}" and the value 12, the first hit at 0 writes "12" and sets copied
        // to 3; the next hit at 7 writes " of " and "12" and sets copied to 10, giving "12 of 12".
        // The search continues in the source and not in the output, so a value that contains its
        // own placeholder cannot make the loop run forever.
        for (std::size_t hit = text.find(key); hit != std::string::npos; hit = text.find(key, copied)) {
            out.append(text, copied, hit - copied).append(value);
            copied = hit + key.size();
        }
        // Zero can only mean that there was no hit, because a key has at least its two braces and
        // any hit moves copied past them. Without this test, the text would be copied once more
        // for nothing.
        if (copied == 0) continue;  // this placeholder is not in the text
        // Adds what follows the last placeholder. When the text ends with the placeholder, copied
        // equals the text's length, which append accepts as a start position and treats as an
        // empty rest.
        out.append(text, copied);
        text = std::move(out);
    }
    return text;
}

// Lets a caller write the pairs directly in braces. The explicit span is what selects the other
// overload; passing args on unchanged would call this function again without end. The list's
// storage lasts for the whole call, and the result is a string of its own.
std::string tr_args(std::string_view english, std::initializer_list<Arg> args) {
    return tr_args(english, std::span<const Arg>(args.begin(), args.size()));
}

}  // namespace sorvik::i18n

namespace sorvik::ui {

// Only the part before the first separator counts, so script and region make no difference:
// "uz-Latn-UZ" and "uz-Cyrl-UZ" both give Uzbek, and "EN_us" gives English. The setting and the
// system's tags both pass through here, which keeps their reading the same.
std::optional<UiLanguage> ui_language_from_tag(std::string_view tag) {
    tag = base::trim_unicode_space(tag);
    // Without a separator, find_first_of returns npos and substr keeps the whole tag. A tag that
    // begins with a separator becomes empty and is rejected by the length test. Trimming has to
    // come first, or a leading space would count towards the length.
    tag = tag.substr(0, tag.find_first_of("-_"));
    // Rejects blank text, "auto" and three-letter codes such as "eng" before a string is made for
    // them.
    if (tag.size() != 2) return std::nullopt;
    std::string lower(tag);
    // Changes only the ASCII letters A to Z and so does not depend on the process's locale. Other
    // bytes stay as they are and simply match none of the codes below.
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (lower == "en") return UiLanguage::English;
    if (lower == "ja") return UiLanguage::Japanese;
    if (lower == "ru") return UiLanguage::Russian;
    if (lower == "uz") return UiLanguage::Uzbek;
    if (lower == "ko") return UiLanguage::Korean;
    return std::nullopt;
}

// The inverse of ui_language_from_tag for the five languages: the code returned here is read back
// as the same value. A new language needs a line in both functions.
std::string_view ui_language_code(UiLanguage language) {
    // There is no default case, so a compiler that checks switches over enums can point out a
    // language added to UiLanguage but not handled here.
    switch (language) {
        case UiLanguage::English:
            return "en";
        case UiLanguage::Japanese:
            return "ja";
        case UiLanguage::Russian:
            return "ru";
        case UiLanguage::Uzbek:
            return "uz";
        case UiLanguage::Korean:
            return "ko";
    }
    // Reached only by a value outside the enumerators, which a cast from a number can produce; it
    // is reported as English, matching how tr treats such a value.
    return "en";
}

// Returns a copy of the lines, independent of the map. The code is matched exactly, so "ja-JP"
// does not find an entry stored under "ja" and gets the English lines instead.
std::vector<std::string> text_for_language(const ReleaseNotes& notes, std::string_view language_code) {
    // An entry without lines counts as missing: with "ja" empty and "en" holding one line, a
    // request for "ja" returns the English line. The map's std::less<> comparison lets find take a
    // string_view without first making a std::string.
    if (auto it = notes.find(language_code); it != notes.end() && !it->second.empty()) return it->second;
    if (auto it = notes.find(std::string_view("en")); it != notes.end()) return it->second;
    return {};
}

}  // namespace sorvik::ui
