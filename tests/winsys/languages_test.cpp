/*
 * Tests how the list of preferred languages is put together from LANGUAGE, LC_ALL, LC_MESSAGES and
 * LANG. Each row sets or unsets all four, so the locale of the machine can't leak in, and compares
 * the whole list in order: the entries of LANGUAGE, then the first non-empty one of the other
 * three.
 */
#include "winsys/languages.hpp"

#include <gtest/gtest.h>

#include "support/testing.hpp"

namespace sorvik::winsys {
namespace {

using sorvik::testing::EnvGuard;
using List = std::vector<std::string>;

TEST(LanguagesTest, PreferredLanguagesFromTheLocaleVariables) {
    struct Case {
        const char* name;
        std::optional<std::string> language, lc_all, lc_messages, lang;
        List expected;
    };
    // Being skipped is not being unset: with LC_ALL=C.UTF-8 and LANG=ja_JP, LC_ALL is still the
    // one chosen and adds nothing, so ja-JP stays out.
    const Case cases[] = {
        {"nothing set", {}, {}, {}, {}, {}},
        {"LANG only", {}, {}, {}, "ja_JP.UTF-8", {"ja-JP"}},
        {"modifier and codeset cut", {}, {}, {}, "uz_UZ.UTF-8@latin", {"uz-UZ"}},
        {"modifier before codeset", {}, {}, {}, "sr_RS@latin", {"sr-RS"}},
        {"LANGUAGE list first", "fr_FR:ko:en_US", {}, {}, "ru_RU.UTF-8", {"fr-FR", "ko", "en-US", "ru-RU"}},
        {"LC_ALL overrides the others", {}, "ko_KR.UTF-8", "ja_JP", "ru_RU", {"ko-KR"}},
        {"LC_MESSAGES over LANG", {}, "", "ja_JP", "ru_RU", {"ja-JP"}},
        {"C and POSIX skipped", "C:POSIX:ru", "C.UTF-8", {}, "ja_JP", {"ru"}},
        {"empty LANGUAGE entries skipped", ":fr::", {}, {}, {}, {"fr"}},
        {"repeats kept once", "ja_JP:ja_JP.UTF-8", {}, {}, "ja_JP.UTF-8", {"ja-JP"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EnvGuard a("LANGUAGE", c.language), b("LC_ALL", c.lc_all), d("LC_MESSAGES", c.lc_messages),
            e("LANG", c.lang);
        EXPECT_EQ(preferred_ui_languages(), c.expected);
    }
}

}  // namespace
}  // namespace sorvik::winsys
