// Interface text translation. Every interface text is written in English in the program and
// the English text is the lookup key; the translation is looked up when the text is shown, so a
// changed language shows at once without a restart.
//
// Thread-safety: every function may be called from any thread. The current language is one
// byte read and written without a lock (a reader sees the old or the new value); the table is
// built once, on first use, and is read-only afterwards.
// Failures: none; a text without a translation is shown in English.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sorvik::i18n {

enum class UiLanguage : std::uint8_t {
    English = 0,   // "en"
    Japanese = 1,  // "ja"
    Russian = 2,   // "ru"
    Uzbek = 3,     // "uz", Latin script
    Korean = 4,    // "ko"
};

// The language `setting` (the `ui_language` setting) chooses: blank or "auto" means the first
// of `preferred` (the system's preferred languages, most preferred first) that is one of the
// five, else English; any other text is read as a language tag, and one that is not recognised
// falls back to the system's choice as well.
UiLanguage choose_ui_language(std::string_view setting, std::span<const std::string> preferred);

// Chooses the current language from the setting and the system's preferred interface
// languages, and stores it.
void set_ui_language(std::string_view setting);

// Stores `language` as the current language directly.
void set_current_ui_language(UiLanguage language);

// English until a language is set.
UiLanguage current_ui_language();

// The text to show for English text `english`: the current language's translation, or
// `english` itself (English, no translation, or not an interface text such as a meeting title).
// The key must match exactly, letter case included. Allocates nothing: the result is the
// table's own text or the argument, so it lives as long as the argument does.
std::string_view tr(std::string_view english);

// One placeholder's name (without braces) and the text that replaces it.
using Arg = std::pair<std::string_view, std::string_view>;

// tr(english) with every "{name}" replaced by its value, pair after pair in the given order,
// each working on the result of the one before. A placeholder no pair names stays as written.
std::string tr_args(std::string_view english, std::span<const Arg> args);
std::string tr_args(std::string_view english, std::initializer_list<Arg> args);

// One row of the translation table: the English key and its four translations.
struct TranslationRow {
    std::string_view en, ja, ru, uz, ko;
};

// Every row of the table, in table order. Each translation holds the placeholders of its key.
std::span<const TranslationRow> translation_rows();

// A language's own name ("日本語", "Deutsch") for the two-letter codes the window names in their
// own script, and the whole list of them (code, name), for whoever must know every such name.
std::optional<std::string_view> own_language_name(std::string_view code);
std::span<const std::pair<std::string_view, std::string_view>> own_language_names();

}  // namespace sorvik::i18n

namespace sorvik::ui {

using i18n::UiLanguage;

// The interface language a language tag names: the tag is trimmed, lower-cased and cut at the
// first "-" or "_"; "en", "ja", "ru", "uz" and "ko" are recognised, anything else gives nothing.
std::optional<UiLanguage> ui_language_from_tag(std::string_view tag);

// The language code of an interface language: "en", "ja", "ru", "uz" or "ko".
std::string_view ui_language_code(UiLanguage language);

// Text the update feed delivers in several languages (a release's notes): the lines for each
// language code.
using ReleaseNotes = std::map<std::string, std::vector<std::string>, std::less<>>;

// The lines to show for `language_code`: that language's lines when it has at least one, else
// the English ("en") lines; empty when neither is there.
std::vector<std::string> text_for_language(const ReleaseNotes& notes, std::string_view language_code);

}  // namespace sorvik::ui
