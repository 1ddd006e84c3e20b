#include "winsys/registry.hpp"

#include <gtest/gtest.h>

namespace sorvik::winsys {
namespace {

class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override { registry_store_clear_all(); }
    void TearDown() override { registry_store_clear_all(); }
};

const std::string kNonPackagedKey = std::string(kMicrophoneConsentKey) + "\\NonPackaged";

TEST_F(RegistryTest, MicrophoneConsentTable) {
    struct Case {
        const char* name;
        std::optional<std::string> device, user, non_packaged;
        std::optional<std::string_view> expected;
    };
    const Case cases[] = {
        {"nothing stored", {}, {}, {}, {}},
        {"all allowed", "Allow", "Allow", "Allow", {}},
        {"device deny", "Deny", {}, {}, kMicrophoneDeviceOffMessage},
        {"device deny in lower case", "deny", "Allow", {}, kMicrophoneDeviceOffMessage},
        {"device wins over user", "Deny", "Deny", "Deny", kMicrophoneDeviceOffMessage},
        {"user deny", "Allow", "DENY", {}, kMicrophoneDesktopAppsOffMessage},
        {"user allow, desktop apps deny", {}, "Allow", "Deny", kMicrophoneDesktopAppsOffMessage},
        {"deny with spaces is not deny", " Deny", {}, {}, {}},
        {"other text", "Prompt", "", "Denied", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        registry_store_clear_all();
        if (c.device) registry_store_set(RegRoot::LocalMachine, kMicrophoneConsentKey, "Value", *c.device);
        if (c.user) registry_store_set(RegRoot::CurrentUser, kMicrophoneConsentKey, "Value", *c.user);
        if (c.non_packaged) registry_store_set(RegRoot::CurrentUser, kNonPackagedKey, "Value", *c.non_packaged);
        const auto got = microphone_consent();
        if (c.expected) {
            ASSERT_TRUE(got.has_value());
            EXPECT_EQ(*got, *c.expected);
        } else {
            EXPECT_FALSE(got.has_value()) << *got;
        }
    }
}

TEST_F(RegistryTest, MessagesAreExact) {
    EXPECT_EQ(kMicrophoneDeviceOffMessage,
              "Microphone access is turned off for this device (Settings → Privacy & security → "
              "Microphone → Microphone access). sorvik cannot record your voice.");
    EXPECT_EQ(kMicrophoneDesktopAppsOffMessage,
              "Desktop apps are not allowed to use the microphone. Enable Settings → Privacy & "
              "security → Microphone → \"Let desktop apps access your microphone\".");
}

TEST_F(RegistryTest, DenyInTheWrongRootDoesNotCount) {
    registry_store_set(RegRoot::CurrentUser, kMicrophoneConsentKey, "Allow", "Deny");
    registry_store_set(RegRoot::LocalMachine, kNonPackagedKey, "Value", "Deny");
    EXPECT_FALSE(microphone_consent().has_value());
}

TEST_F(RegistryTest, BuildNumber) {
    struct Case {
        std::string stored;
        std::optional<std::uint32_t> expected;
    };
    const Case cases[] = {
        {"19045", 19045},    {"  22631 \t", 22631}, {"+19045", 19045}, {"0", 0},
        {"4294967295", 4294967295u},
        {"4294967296", {}},  {"19045a", {}},        {"abc", {}},       {"", {}},
        {"   ", {}},         {"+", {}},             {"-1", {}},        {"++1", {}},
        {"19 045", {}},      {"１９０４５", {}},
        // White space is trimmed as Unicode defines it; a zero-width space is not white space.
        {"\u00A019045\u3000\n", 19045}, {"\u200B19045", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        registry_store_set(RegRoot::LocalMachine, kCurrentVersionKey, "CurrentBuildNumber", c.stored);
        EXPECT_EQ(windows_build(), c.expected);
    }
    registry_store_clear_all();
    EXPECT_FALSE(windows_build().has_value());
}

TEST_F(RegistryTest, OnlyPlainTextValuesAreRead) {
    registry_store_set(RegRoot::LocalMachine, kCurrentVersionKey, "CurrentBuildNumber", "19045", RegType::ExpandSz);
    EXPECT_FALSE(windows_build().has_value());
    registry_store_set(RegRoot::LocalMachine, kCurrentVersionKey, "CurrentBuildNumber", "19045", RegType::Dword);
    EXPECT_FALSE(reg_get_string(RegRoot::LocalMachine, kCurrentVersionKey, "CurrentBuildNumber").has_value());
    registry_store_set(RegRoot::LocalMachine, kCurrentVersionKey, "CurrentBuildNumber", "19045");
    EXPECT_EQ(windows_build(), 19045u);
}

TEST_F(RegistryTest, KeyAndValueNamesIgnoreLetterCase) {
    registry_store_set(RegRoot::LocalMachine, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion",
                       "currentbuildnumber", "22000");
    EXPECT_EQ(reg_get_string(RegRoot::LocalMachine, "software\\microsoft\\windows nt\\currentversion",
                             "CurrentBuildNumber"),
              "22000");
    EXPECT_FALSE(reg_get_string(RegRoot::CurrentUser, kCurrentVersionKey, "CurrentBuildNumber").has_value());
    registry_store_clear(RegRoot::LocalMachine, kCurrentVersionKey, "CURRENTBUILDNUMBER");
    EXPECT_FALSE(windows_build().has_value());
}

TEST_F(RegistryTest, BufferLimit) {
    const std::string key = "Software\\Test";
    // 511 units and the NUL fill the 1024-byte buffer exactly.
    registry_store_set(RegRoot::CurrentUser, key, "v", std::string(511, 'x'));
    EXPECT_EQ(reg_get_string(RegRoot::CurrentUser, key, "v"), std::string(511, 'x'));
    registry_store_set(RegRoot::CurrentUser, key, "v", std::string(512, 'x'));
    EXPECT_FALSE(reg_get_string(RegRoot::CurrentUser, key, "v").has_value());
    // Stored with its own NUL: 511 units + NUL still fit.
    registry_store_set_utf16(RegRoot::CurrentUser, key, "v", std::u16string(511, u'y') + u'\0');
    EXPECT_EQ(reg_get_string(RegRoot::CurrentUser, key, "v"), std::string(511, 'y'));
    // The limit counts UTF-16 units, not UTF-8 bytes: 511 Cyrillic letters are 1022 bytes here.
    std::string cyrillic;
    for (int i = 0; i < 511; ++i) cyrillic += "ж";
    registry_store_set(RegRoot::CurrentUser, key, "v", cyrillic);
    EXPECT_EQ(reg_get_string(RegRoot::CurrentUser, key, "v"), cyrillic);
    // A character outside the basic plane takes two units.
    registry_store_set(RegRoot::CurrentUser, key, "v", std::string(510, 'x') + "😀");
    EXPECT_FALSE(reg_get_string(RegRoot::CurrentUser, key, "v").has_value());
    registry_store_set(RegRoot::CurrentUser, key, "v", std::string(509, 'x') + "😀");
    EXPECT_EQ(reg_get_string(RegRoot::CurrentUser, key, "v"), std::string(509, 'x') + "😀");
}

TEST_F(RegistryTest, TextIsCutAtNulAndBadSurrogatesAreReplaced) {
    const std::string key = "Software\\Test";
    registry_store_set_utf16(RegRoot::CurrentUser, key, "v", std::u16string(u"ab\0cd", 5));
    EXPECT_EQ(reg_get_string(RegRoot::CurrentUser, key, "v"), "ab");
    registry_store_set_utf16(RegRoot::CurrentUser, key, "v", std::u16string{u'a', char16_t(0xD800), u'b'});
    EXPECT_EQ(reg_get_string(RegRoot::CurrentUser, key, "v"), "a\uFFFDb");
    registry_store_set_utf16(RegRoot::CurrentUser, key, "v", std::u16string{char16_t(0xDC00), char16_t(0xD83D)});
    EXPECT_EQ(reg_get_string(RegRoot::CurrentUser, key, "v"), "\uFFFD\uFFFD");
    registry_store_set(RegRoot::CurrentUser, key, "v", "caf\xC3\xA9 \xFF");
    EXPECT_EQ(reg_get_string(RegRoot::CurrentUser, key, "v"), "café \uFFFD");
    // A truncated sequence: one replacement per byte.
    registry_store_set(RegRoot::CurrentUser, key, "v", "\xE2\x82!");
    EXPECT_EQ(reg_get_string(RegRoot::CurrentUser, key, "v"), "\uFFFD\uFFFD!");
    registry_store_set(RegRoot::CurrentUser, key, "v", "");
    EXPECT_EQ(reg_get_string(RegRoot::CurrentUser, key, "v"), "");
}

TEST_F(RegistryTest, SubkeysKeepTheirCaseAndEndAtAnOverlongName) {
    registry_store_set(RegRoot::CurrentUser, "Soft\\Pkgs\\Alpha.One", "Root", "a");
    registry_store_set(RegRoot::CurrentUser, "Soft\\Pkgs\\Alpha.One\\Deeper", "Root", "b");
    registry_store_set(RegRoot::CurrentUser, "soft\\pkgs\\Beta", "Root", "c");
    registry_store_set(RegRoot::LocalMachine, "Soft\\Pkgs\\Gamma", "Root", "d");
    EXPECT_EQ(reg_subkeys(RegRoot::CurrentUser, "SOFT\\PKGS"), (std::vector<std::string>{"Alpha.One", "Beta"}));
    registry_store_set(RegRoot::CurrentUser, "Soft\\Pkgs\\" + std::string(512, 'A'), "Root", "e");
    EXPECT_EQ(reg_subkeys(RegRoot::CurrentUser, "Soft\\Pkgs"), (std::vector<std::string>{}));
    EXPECT_TRUE(reg_subkeys(RegRoot::CurrentUser, "Nothing").empty());
}

}  // namespace
}  // namespace sorvik::winsys
