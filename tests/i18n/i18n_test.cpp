/*
 * Exercises language tags, the choice of a UI language, text lookup and placeholder filling, then
 * holds the translation table to its own rules. A setting or the system's list of languages is
 * turned into a UiLanguage, which set_ui_language makes current, and tr and tr_args translate into
 * whatever language is current at the call. Tests that change the current language use a fixture
 * that restores it, while functions that take all they need as arguments get plain tests. The
 * table checks walk translation_rows(), so a row added later is held to them too.
 */
#include "i18n/i18n.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "support/testing.hpp"

namespace sorvik::i18n {
namespace {

using sorvik::testing::EnvGuard;

class I18nTest : public ::testing::Test {
protected:
    // The current language outlives a test, so it goes back to English here. Otherwise the test
    // that begins by expecting English would depend on which test ran before it in the same
    // process.
    void TearDown() override { set_current_ui_language(UiLanguage::English); }
};

TEST(LanguageTagTest, Table) {
    struct Case {
        std::string_view tag;
        std::optional<UiLanguage> expected;
    };
    // Only the part before the first '-' or '_' picks the language, in either letter case, and it
    // must match whole: "en-" passes, "eng" and "jaJP" do not. Blanks around the tag are dropped,
    // the ideographic and no-break spaces included, but a blank or a '.' inside is no separator,
    // so "ja JP" and "ja.UTF-8" name nothing.
    const Case cases[] = {
        {"en", UiLanguage::English},      {"ja", UiLanguage::Japanese},   {"ru", UiLanguage::Russian},
        {"uz", UiLanguage::Uzbek},        {"ko", UiLanguage::Korean},     {"JA", UiLanguage::Japanese},
        {"ja-JP", UiLanguage::Japanese},  {"ja_jp", UiLanguage::Japanese}, {"JA-jp", UiLanguage::Japanese},
        {" ja_JP\n", UiLanguage::Japanese}, {"uz-Latn-UZ", UiLanguage::Uzbek}, {"en-", UiLanguage::English},
        {"\u3000ko\u00A0", UiLanguage::Korean},
        {"en-US-x-private", UiLanguage::English}, {"zh-CN", {}}, {"de", {}}, {"eng", {}},
        {"fr", {}}, {"fr-FR", {}}, {"", {}}, {"  ", {}}, {"j", {}}, {"jap", {}}, {"jaJP", {}},
        {"-ja", {}}, {"auto", {}}, {"ja JP", {}}, {"ja.UTF-8", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tag));
        EXPECT_EQ(ui::ui_language_from_tag(c.tag), c.expected);
    }
}

TEST(LanguageTagTest, CodesNameTheirLanguage) {
    for (UiLanguage language : {UiLanguage::English, UiLanguage::Japanese, UiLanguage::Russian, UiLanguage::Uzbek,
                                UiLanguage::Korean})
        EXPECT_EQ(ui::ui_language_from_tag(ui::ui_language_code(language)), language) << ui::ui_language_code(language);
    EXPECT_EQ(ui::ui_language_code(UiLanguage::Uzbek), "uz");
}

TEST(ReleaseNotesTest, LinesForALanguage) {
    using Lines = std::vector<std::string>;
    // Japanese is present with an empty list, and Korean is absent; both must lead to the English
    // lines. Without English the result is empty, never the lines of some other language the
    // reader did not ask for.
    const ui::ReleaseNotes notes = {{"en", {"Faster export", "Fixes"}}, {"ja", {}}, {"ru", {"Быстрее экспорт"}}};
    const ui::ReleaseNotes no_english = {{"ru", {"Быстрее экспорт"}}};
    struct Case {
        const ui::ReleaseNotes* notes;
        std::string_view code;
        Lines expected;
    };
    const ui::ReleaseNotes none;
    const Case cases[] = {
        {&notes, "ru", {"Быстрее экспорт"}},
        {&notes, "en", {"Faster export", "Fixes"}},
        {&notes, "ja", {"Faster export", "Fixes"}},  // an empty list counts as missing
        {&notes, "ko", {"Faster export", "Fixes"}},
        {&no_english, "ko", {}},
        {&no_english, "ru", {"Быстрее экспорт"}},
        {&none, "en", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.code));
        EXPECT_EQ(ui::text_for_language(*c.notes, c.code), c.expected);
    }
}

TEST(ChooseLanguageTest, SettingThenSystem) {
    using List = std::vector<std::string>;
    struct Case {
        std::string_view setting;
        List preferred;
        UiLanguage expected;
    };
    // A supported setting wins over the system list. Otherwise the first supported entry of the
    // list is taken, and English when there is none: "fr" with {"de", "ru-RU"} passes over German
    // and gives Russian. An unsupported setting thus acts like "auto", and so does an empty or
    // blank one.
    const Case cases[] = {
        {"auto", {"fr-FR", "ko-KR"}, UiLanguage::Korean},
        {"auto", {"fr-FR", "de-DE"}, UiLanguage::English},
        {"auto", {}, UiLanguage::English},
        {"", {"ru-RU"}, UiLanguage::Russian},
        {" \t", {"uz-Latn-UZ"}, UiLanguage::Uzbek},
        {"ja-JP", {"ru-RU"}, UiLanguage::Japanese},
        {"JA_jp", {"ru-RU"}, UiLanguage::Japanese},
        {"en", {"ja-JP"}, UiLanguage::English},
        {"fr", {"de", "ru-RU"}, UiLanguage::Russian},
        {"fr", {"de"}, UiLanguage::English},
        {"AUTO", {"ko"}, UiLanguage::Korean},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.setting));
        EXPECT_EQ(choose_ui_language(c.setting, c.preferred), c.expected);
    }
}

TEST_F(I18nTest, SetFromTheSystemsPreferredLanguages) {
    EXPECT_EQ(current_ui_language(), UiLanguage::English);
    // LANGUAGE holds a colon-separated list in order of preference: fr_FR is unsupported, so ko_KR
    // is taken. LANG names a third language, also unsupported, so Korean can only have come from
    // LANGUAGE.
    EnvGuard language("LANGUAGE", "fr_FR:ko_KR"), lc_all("LC_ALL", std::nullopt),
        lc_messages("LC_MESSAGES", std::nullopt), lang("LANG", "de_DE.UTF-8");
    set_ui_language("auto");
    EXPECT_EQ(current_ui_language(), UiLanguage::Korean);
    set_ui_language("ru");
    EXPECT_EQ(current_ui_language(), UiLanguage::Russian);
    // An unknown setting goes back to the system's list and gives Korean again; it does not keep
    // the Russian set just before.
    set_ui_language("klingon");
    EXPECT_EQ(current_ui_language(), UiLanguage::Korean);
}

TEST_F(I18nTest, LookupAndFallbacks) {
    struct Case {
        UiLanguage language;
        std::string_view english, expected;
    };
    // Uzbek has a row for "AI" whose translation is the same word, so that case is a hit and not a
    // fallback. The cast 7 stands for a language value with no column in the table, which must
    // yield the English text.
    const Case cases[] = {
        {UiLanguage::English, "Record now", "Record now"},
        {UiLanguage::Japanese, "Record now", "今すぐ録音"},
        {UiLanguage::Russian, "AI", "ИИ"},
        {UiLanguage::Uzbek, "AI", "AI"},
        {UiLanguage::Korean, "Quit Sorvik", "Sorvik 종료"},
        // Exact whole-text keys only.
        {UiLanguage::Russian, "ai", "ai"},
        {UiLanguage::Russian, " AI", " AI"},
        {UiLanguage::Russian, "AI ", "AI "},
        {UiLanguage::Russian, "", ""},
        {static_cast<UiLanguage>(7), "AI", "AI"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.english));
        set_current_ui_language(c.language);
        EXPECT_EQ(tr(c.english), c.expected);
    }
}

TEST_F(I18nTest, TextsThatAreNotKeysComeBackAsGiven) {
    const std::string title = "Weekly sync with Ana — Q3 budget";
    for (auto lang : {UiLanguage::English, UiLanguage::Japanese, UiLanguage::Russian, UiLanguage::Uzbek,
                      UiLanguage::Korean}) {
        set_current_ui_language(lang);
        // For a text without a row the returned view points into the caller's own characters, so
        // title must stay alive as long as shown is used.
        const std::string_view shown = tr(title);
        EXPECT_EQ(shown, title);
        EXPECT_EQ(shown.data(), title.data()) << "the argument itself, not a copy";
    }
}

TEST_F(I18nTest, PlaceholdersAreFilledInOrder) {
    set_current_ui_language(UiLanguage::Russian);
    EXPECT_EQ(tr_args("…and {n} smaller meetings.", {{"n", "3"}}), "…и ещё 3 встреч поменьше.");
    EXPECT_EQ(tr_args("Works — replied “{reply}” in {secs} s", {{"reply", "OK"}, {"secs", "1.2"}}),
              "Работает — ответ «OK» за 1.2 с");
    set_current_ui_language(UiLanguage::Korean);
    // The Korean sentence puts {secs} before {reply}, and the arguments come in the opposite order
    // to the Russian call above: values are matched by name, not by position.
    EXPECT_EQ(tr_args("Works — replied “{reply}” in {secs} s", {{"secs", "4"}, {"reply", "hi"}}),
              "작동함 — 4초 만에 응답: ‘hi’");

    set_current_ui_language(UiLanguage::English);
    struct Case {
        std::string_view text;
        std::vector<Arg> args;
        std::string expected;
    };
    // Arguments are applied one after another to the whole text, so a later one also fills
    // placeholders that an earlier value brought in: "{who} said {what}" becomes "{what} said
    // {what}", then "hi said hi". A value is not searched again for its own name, so {n} filled
    // with "{n}" ends. Only the exact {name} matches, which leaves {date:%Y%m%d} alone.
    const std::vector<Case> cases = {
        {"{who} said {what}", {{"who", "{what}"}, {"what", "hi"}}, "hi said hi"},
        {"{what} said {who}", {{"what", "{who}"}}, "{who} said {who}"},
        {"{n} of {n}", {{"n", "5"}}, "5 of 5"},
        {"{n}", {{"n", "{n}"}}, "{n}"},
        {"Name as {date:%Y%m%d}-{title}", {{"title", "x"}, {"date", "y"}}, "Name as {date:%Y%m%d}-x"},
        {"no placeholders", {{"n", "1"}}, "no placeholders"},
        {"{unnamed} stays", {}, "{unnamed} stays"},
        {"{n}{n}", {{"n", ""}}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        EXPECT_EQ(tr_args(c.text, c.args), c.expected);
    }
}

// Collects each "{...}" with its braces, as views into text. Repeats are kept, so a translation
// that uses {n} once does not match a key that uses it twice.
std::vector<std::string_view> placeholders(std::string_view text) {
    std::vector<std::string_view> out;
    for (std::size_t open = text.find('{'); open != std::string_view::npos; open = text.find('{', open + 1)) {
        const std::size_t close = text.find('}', open);
        // With no '}' after this brace there is none after a later one either, so the scan can
        // stop.
        if (close == std::string_view::npos) break;
        out.push_back(text.substr(open, close - open + 1));
    }
    // Word order differs between languages, so the lists are sorted to compare which placeholders
    // occur and not where.
    std::sort(out.begin(), out.end());
    return out;
}

TEST(TranslationTableTest, RowsAreCompleteAndKeepTheirPlaceholders) {
    std::set<std::string_view> keys;
    for (const TranslationRow& r : translation_rows()) {
        SCOPED_TRACE(std::string(r.en));
        // insert reports false when the key is already in the set, which is how a repeated English
        // text shows up.
        EXPECT_TRUE(keys.insert(r.en).second) << "repeated key";
        for (std::string_view t : {r.ja, r.ru, r.uz, r.ko}) {
            EXPECT_FALSE(t.empty());
            EXPECT_EQ(placeholders(t), placeholders(r.en)) << t;
        }
    }
}

TEST(TranslationTableTest, GivenRows) {
    const TranslationRow expected[] = {
        {"AI", "AI", "ИИ", "AI", "AI"},
        {"Works — replied “{reply}” in {secs} s", "動作しています — {secs}秒で「{reply}」と応答",
         "Работает — ответ «{reply}» за {secs} с", "Ishlayapti — {secs} s ichida «{reply}» deb javob berdi",
         "작동함 — {secs}초 만에 응답: ‘{reply}’"},
        {"…and {n} smaller meetings.", "…ほか、より小さいミーティング {n} 件。", "…и ещё {n} встреч поменьше.",
         "…va yana {n} ta kichikroq uchrashuv.", "…그리고 더 작은 회의 {n}개."},
    };
    const auto rows = translation_rows();
    for (const TranslationRow& e : expected) {
        SCOPED_TRACE(std::string(e.en));
        // Rows are found by their English text, so the table may be reordered freely.
        auto it = std::find_if(rows.begin(), rows.end(), [&](const TranslationRow& r) { return r.en == e.en; });
        // Has to be an ASSERT: the lines below dereference it, which is not allowed at the end of
        // the rows.
        ASSERT_NE(it, rows.end());
        EXPECT_EQ(it->ja, e.ja);
        EXPECT_EQ(it->ru, e.ru);
        EXPECT_EQ(it->uz, e.uz);
        EXPECT_EQ(it->ko, e.ko);
    }
}

}  // namespace
}  // namespace sorvik::i18n
