#include "ui/meetings/language.hpp"

#include <gtest/gtest.h>

namespace sorvik::ui::meetings {
namespace {

TEST(LanguageName, OwnNameThenEnglishNameThenTheCode) {
    const std::pair<const char*, const char*> cases[] = {
        {"uz", "O\u02bbzbekcha"}, {"ja", "日本語"}, {"de", "Deutsch"},
        {"pl", "Polish"},  // only the English table knows it: its name without " (pl)"
        {"xx", "xx"},      {"DE", "DE"}, {"pt-BR", "pt-BR"}, {"deu", "deu"}, {"", ""},
    };
    for (const auto& [code, shown] : cases) EXPECT_EQ(language_name(code), shown) << code;
}

}  // namespace
}  // namespace sorvik::ui::meetings
