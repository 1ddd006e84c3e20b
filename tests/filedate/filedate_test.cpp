#include <fstream>
#include <sstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "filedate/filedate.hpp"
#include "support/testing.hpp"

namespace sorvik::filedate {
namespace {

using namespace std::chrono;
using sorvik::testing::EnvGuard;

// The year window of a test run in 2026: 2000 to 2027.
constexpr int kMaxYear = 2027;

std::string show(const std::optional<FoundDate>& f) {
    if (!f) return "nothing";
    std::string out = fmt::format("{:04}-{:02}-{:02}", static_cast<int>(f->date.year()), static_cast<unsigned>(f->date.month()),
                                  static_cast<unsigned>(f->date.day()));
    if (f->has_time) out += fmt::format(" {:02}:{:02}:{:02}", f->time.hour, f->time.minute, f->time.second);
    return out;
}

TEST(FileNameDates, FindsTheFirstDateAndItsTime) {
    struct Case {
        std::string name;
        std::string from_name;  // date_from_name
        std::string from_text;  // parse_date_text, when it differs
    };
    const std::vector<Case> cases = {
        {"Recording_20240512_143015.wav", "2024-05-12 14:30:15", ""},
        {"2024-05-12 14.30.15 Meeting.m4a", "2024-05-12 14:30:15", ""},
        {"2024年5月12日 14時30分.m4a", "2024-05-12 14:30:00", ""},
        {"  2024年5月12日 14時 ", "2024-05-12 14:00:00", "2024-05-12"},
        {"230512_1430.mp4", "2023-05-12 14:30:00", ""},
        {"230512.mp4", "nothing", ""},
        {"IMG_20240512.jpg", "2024-05-12", ""},
        {"Call 12:30.m4a", "nothing", ""},
        {"Scan 2024-13-40 copy_20240512.pdf", "2024-05-12", ""},
        {"Memo_20280101.m4a", "nothing", ""},
        {"2024-05-12 9h30", "2024-05-12", ""},
        {"2024-05-12 14:3.m4a", "nothing", "2024-05-12"},
        {"202405121430.wav", "2024-05-12 14:30:00", ""},
        {"20240512143099.wav", "nothing", ""},
        {"2024-02-30_x_20240229", "2024-02-29", ""},
        {"2024-05-12 ２３:10", "nothing", "2024-05-12"},
        {"1999-05-12 10:00", "nothing", ""},
        {"2024-05-12 14:30:5", "2024-05-12 14:30:00", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(show(date_from_name(c.name, kMaxYear)), c.from_name) << c.name;
        EXPECT_EQ(show(parse_date_text(c.name, kMaxYear)), c.from_text.empty() ? c.from_name : c.from_text) << c.name;
    }
}

TEST(FileNameDates, PartsAreCheckedByLengthAndRange) {
    EXPECT_EQ(time_from_parts("9", "05"), (TimeOfDay{9, 5, 0}));
    EXPECT_FALSE(time_from_parts("24", "00"));
    EXPECT_FALSE(time_from_parts("10", "5"));
    EXPECT_FALSE(time_from_parts("10", "05", "7"));
    EXPECT_EQ(date_from_parts(2027, "2024", "2", "29"), year{2024} / 2 / 29);
    EXPECT_FALSE(date_from_parts(2027, "2023", "2", "29"));
    EXPECT_FALSE(date_from_parts(2027, "2028", "1", "1"));
}

TEST(FileNameDates, LocalTimesAcrossDaylightSavingChanges) {
    EnvGuard tz("TZ", "Europe/Berlin");
    const auto at = [](int d, int h, int m) { return FoundDate{year{2025} / 3 / d, {h, m, 0}, true}; };
    const auto oct = [](int h, int m) { return FoundDate{year{2025} / 10 / 26, {h, m, 0}, true}; };
    // 02:30 on the last Sunday of March does not exist; 02:30 on the last Sunday of October
    // happens twice and takes the earlier (summer time) instant.
    EXPECT_FALSE(local_instant(at(30, 2, 30)));
    EXPECT_EQ(local_instant(at(30, 3, 0)), sys_days{2025y / 3 / 30} + 1h);
    EXPECT_EQ(local_instant(oct(2, 30)), sys_days{2025y / 10 / 26} + 30min);
    EXPECT_EQ(local_instant(oct(3, 0)), sys_days{2025y / 10 / 26} + 2h);
}

TEST(Plausibility, FromTwoThousandFiveToOneDayAhead) {
    const sys_seconds now = sys_days{2026y / 6 / 1} + 10h;
    EXPECT_FALSE(is_plausible_date(sys_days{2004y / 12 / 31} + 23h + 59min, 0s, now));
    EXPECT_TRUE(is_plausible_date(sys_days{2004y / 12 / 31} + 23h, 1h, now));
    EXPECT_TRUE(is_plausible_date(now + 86400s, 0s, now));
    EXPECT_FALSE(is_plausible_date(now + 86401s, 0s, now));
}

// ---- ISO media boxes ------------------------------------------------------------------------

std::string be32(std::uint64_t v) {
    std::string s(4, '\0');
    for (int k = 0; k < 4; ++k) s[static_cast<size_t>(k)] = static_cast<char>((v >> (24 - 8 * k)) & 0xFF);
    return s;
}
std::string be64(std::uint64_t v) { return be32(v >> 32) + be32(v & 0xFFFFFFFF); }
std::string box(const std::string& type, const std::string& content) { return be32(8 + content.size()) + type + content; }

TEST(Mp4Boxes, WalksHonestBoxesAndStopsOnLyingSizes) {
    using Range = std::optional<std::pair<std::uint64_t, std::uint64_t>>;
    struct Case {
        std::string what;
        std::string bytes;
        Range want;
    };
    const std::string free8 = box("free", "");
    const std::vector<Case> cases = {
        {"second box", free8 + box("moov", "abcd"), Range{{16, 20}}},
        {"64-bit size", be32(1) + "free" + be64(20) + "xxxx" + box("moov", ""), Range{{28, 28}}},
        {"size 0 runs to the end", free8 + be32(0) + "moov" + "rest", Range{{16, 20}}},
        {"64-bit size of 8", be32(1) + "free" + be64(8) + box("moov", ""), std::nullopt},
        {"size below 8", be32(7) + "free" + box("moov", ""), std::nullopt},
        {"size near 2^64 can't wrap", be32(1) + "free" + be64(~std::uint64_t{0} - 7) + box("moov", ""), std::nullopt},
        {"size past the end", be32(1000) + "free" + box("moov", ""), std::nullopt},
        {"wanted box claims too much", free8 + be32(1000) + "moov" + "ab", Range{{16, 18}}},
        {"truncated header", free8 + "\0\0", std::nullopt},
        {"no such box", free8 + box("mdat", "zz"), std::nullopt},
    };
    for (const auto& c : cases) {
        std::istringstream in(c.bytes);
        EXPECT_EQ(find_mp4_box(in, 0, c.bytes.size(), {'m', 'o', 'o', 'v'}), c.want) << c.what;
    }
}

TEST(Mp4Boxes, CreationTimeOfCraftedFiles) {
    testing::TempDir dir;
    const std::uint64_t t2024 = 1715524215 + 2082844800ULL;  // 2024-05-12T14:30:15Z
    struct Case {
        std::string what;
        std::string mvhd;
        std::optional<sys_seconds> want;
    };
    const std::vector<Case> cases = {
        {"version 0", std::string("\0\0\0\0", 4) + be32(t2024) + std::string(8, '\0'), sys_seconds{1715524215s}},
        {"version 1", std::string("\1\0\0\0", 4) + be64(t2024) + std::string(8, '\0'), sys_seconds{1715524215s}},
        {"no time written", std::string(16, '\0'), std::nullopt},
        {"huge 64-bit time", std::string("\1\0\0\0", 4) + be64(~std::uint64_t{0}) + std::string(8, '\0'), std::nullopt},
        {"short box", "\0\0", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto path = dir / "x.mp4";
        testing::write_file(path, box("ftyp", "isom") + box("moov", box("mvhd", c.mvhd)));
        EXPECT_EQ(mp4_creation_time(path), c.want) << c.what;
    }
    EXPECT_FALSE(mp4_creation_time(dir / "missing.mp4"));
}

TEST(Mp4Boxes, CreationTimeOfARealFileMadeByFfmpeg) {
    testing::TempDir dir;
    const auto path = dir / "memo.m4a";
    auto run = testing::run_program({"/usr/bin/ffmpeg", "-v", "error", "-f", "lavfi", "-i", "anullsrc=r=16000:cl=mono", "-t", "0.2",
                                     "-metadata", "creation_time=2024-05-12T14:30:15Z", "-c:a", "aac", path.string()});
    ASSERT_EQ(run.exit_code, 0) << "ffmpeg (installed by scripts/setup.sh): " << run.err;
    EXPECT_EQ(mp4_creation_time(path), sys_seconds{1715524215s});

    const auto plain = dir / "plain.m4a";
    run = testing::run_program({"/usr/bin/ffmpeg", "-v", "error", "-f", "lavfi", "-i", "anullsrc=r=16000:cl=mono", "-t", "0.2",
                                "-c:a", "aac", plain.string()});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_FALSE(mp4_creation_time(plain));
}

}  // namespace
}  // namespace sorvik::filedate
