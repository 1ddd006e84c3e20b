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

// ---- WAV broadcast extension -------------------------------------------------------------------

std::string le32(std::uint32_t v) {
    std::string s;
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
    return s;
}

std::string riff_chunk(std::string_view id, const std::string& body) {
    std::string s = std::string(id) + le32(static_cast<std::uint32_t>(body.size())) + body;
    if (body.size() % 2) s.push_back('\0');
    return s;
}

// A "bext" body of `size` bytes with the origination date and time at their fixed places.
std::string bext_body(std::string_view date, std::string_view time, std::size_t size = 602) {
    std::string body(std::max<std::size_t>(size, 338), '\0');
    body.replace(320, date.size(), date);
    body.replace(330, time.size(), time);
    body.resize(size);
    return body;
}

std::string wave(const std::string& chunks) {
    const std::string fmt_chunk = riff_chunk("fmt ", std::string("\1\0\1\0", 4) + le32(16000) + le32(32000) + std::string("\2\0\x10\0", 4));
    const std::string inner = "WAVE" + fmt_chunk + chunks + riff_chunk("data", std::string(64, '\0'));
    return "RIFF" + le32(static_cast<std::uint32_t>(inner.size())) + inner;
}

TEST(WavOrigination, ReadsTheBextFieldsAsLocalTime) {
    EnvGuard tz("TZ", "Europe/Berlin");
    testing::TempDir dir;
    const auto at = [](int y, unsigned mo, unsigned d, int h, int mi, int s) {
        return local_instant(FoundDate{year{y} / mo / d, TimeOfDay{h, mi, s}, true});
    };
    std::string many_chunks;
    for (int i = 0; i < 64; ++i) many_chunks += riff_chunk("junk", "x");
    struct Case {
        std::string what;
        std::string bytes;
        std::optional<sys_seconds> want;
    };
    const std::vector<Case> cases = {
        {"plain fields", wave(riff_chunk("bext", bext_body("2024-03-05", "14:07:09"))), at(2024, 3, 5, 14, 7, 9)},
        {"exactly 338 bytes", wave(riff_chunk("bext", bext_body("2024-03-05", "14:07:09", 338))), at(2024, 3, 5, 14, 7, 9)},
        {"337 bytes", wave(riff_chunk("bext", bext_body("2024-03-05", "14:07:09", 337))), std::nullopt},
        {"other separators, no seconds", wave(riff_chunk("bext", bext_body("2024:03:05", "14.07"))), at(2024, 3, 5, 14, 7, 0)},
        {"after an odd-sized chunk", wave(riff_chunk("LIST", "abc") + riff_chunk("bext", bext_body("2024-03-05", "14:07:09"))),
         at(2024, 3, 5, 14, 7, 9)},
        {"hour 24", wave(riff_chunk("bext", bext_body("2024-03-05", "24:00:00"))), std::nullopt},
        {"minute 60", wave(riff_chunk("bext", bext_body("2024-03-05", "14:60:00"))), std::nullopt},
        {"30 February", wave(riff_chunk("bext", bext_body("2024-02-30", "14:07:09"))), std::nullopt},
        {"two date numbers", wave(riff_chunk("bext", bext_body("2024-03", "14:07:09"))), std::nullopt},
        {"one time number", wave(riff_chunk("bext", bext_body("2024-03-05", "14"))), std::nullopt},
        {"empty fields", wave(riff_chunk("bext", bext_body("", ""))), std::nullopt},
        {"a local time that does not exist", wave(riff_chunk("bext", bext_body("2024-03-31", "02:30:00"))), std::nullopt},
        {"after 64 other chunks", wave(many_chunks + riff_chunk("bext", bext_body("2024-03-05", "14:07:09"))), std::nullopt},
        {"no bext", wave(""), std::nullopt},
        {"not RIFF WAVE", "RIFX" + wave(riff_chunk("bext", bext_body("2024-03-05", "14:07:09"))).substr(4), std::nullopt},
        {"cut inside bext", wave(riff_chunk("bext", bext_body("2024-03-05", "14:07:09"))).substr(0, 300), std::nullopt},
    };
    for (const auto& c : cases) {
        const auto path = dir / "take.wav";
        testing::write_file(path, c.bytes);
        EXPECT_EQ(bext_origination_time(path), c.want) << c.what;
    }
}

TEST(ContainerDates, ChosenByTheLowerCasedExtension) {
    EnvGuard tz("TZ", "UTC");
    testing::TempDir dir;
    const std::string bwf = wave(riff_chunk("bext", bext_body("2024-03-05", "14:07:09")));
    const std::string mp4 = box("moov", box("mvhd", std::string("\0\0\0\0", 4) + be32(1715524215 + 2082844800ULL) + std::string(8, '\0')));
    const sys_seconds bwf_time = sys_days{year{2024} / 3 / 5} + 14h + 7min + 9s;
    struct Case {
        std::string name;
        const std::string* bytes;
        std::optional<sys_seconds> want;
    };
    const std::vector<Case> cases = {
        {"a.WAV", &bwf, bwf_time},  {"a.bwf", &bwf, bwf_time},  {"a.Wave", &bwf, bwf_time},
        {"a.MOV", &mp4, sys_seconds{1715524215s}}, {"a.3gp", &mp4, sys_seconds{1715524215s}},
        {"a.qta", &mp4, sys_seconds{1715524215s}}, {"a.mp3", &mp4, std::nullopt}, {"a.wav", &mp4, std::nullopt},
        {"wav", &bwf, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto path = dir / c.name;
        testing::write_file(path, *c.bytes);
        EXPECT_EQ(container_creation_time(path), c.want) << c.name;
        std::filesystem::remove(path);
    }
    EXPECT_FALSE(container_creation_time(dir / "missing.wav"));
}

TEST(TagDates, AcceptedFormsInOrder) {
    EnvGuard tz("TZ", "Europe/Berlin");
    const sys_seconds nov2 = sys_days{year{2023} / 11 / 2} + 9h + 15min;  // 09:15 UTC
    const sys_seconds summer_local = sys_days{year{2024} / 7 / 1} + 8h;   // 10:00 in Berlin (UTC+2)
    struct Case {
        std::string value;
        std::optional<sys_seconds> want;
    };
    const std::vector<Case> cases = {
        {"2023-11-02T09:15:00.000000Z", nov2},
        {"  2023-11-02t09:15:00Z\n", nov2},
        {"2023-11-02 10:15:00+01:00", nov2},
        {"2023-11-02T04:15:00-05:00", nov2},
        {"2023-11-02T10:15:00+0100", nov2},
        {"2024-07-01 10:00:00", summer_local},
        {"2024-07-01T10:00:00", summer_local},
        {"2024-07-01 10:00", summer_local},
        {"2024-07-01T10:00", summer_local},
        {"2024-7-1 10:00", summer_local},
        {"2024-03-31 02:30:00", std::nullopt},  // does not exist in Berlin
        {"2024-07-01", std::nullopt},
        {"2024", std::nullopt},
        {"2024-07-01 10:00:00 extra", std::nullopt},
        {"2024-07-01 25:00", std::nullopt},
        {"2024-02-30 10:00", std::nullopt},
        {"2023-11-02T09:15:00.Z", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_tag_date(c.value), c.want) << c.value;
}

TEST(FixedFields, LossyUtf8Trimmed) {
    struct Case {
        std::string bytes;
        std::string want;
    };
    const std::vector<Case> cases = {
        {"  2024-03-05 ", "2024-03-05"},
        {"\t14:07:09\r\n", "14:07:09"},
        {"caf\xc3\xa9", "caf\xc3\xa9"},
        {"ab\xff" "cd", "ab\xef\xbf\xbd" "cd"},
        {"\xe2\x80\x83wide space\xe2\x80\x83", "wide space"},
        {"   ", ""},
        {std::string("12\0\0", 4), std::string("12\0\0", 4)},  // padding bytes are not white space
    };
    for (const auto& c : cases) EXPECT_EQ(fixed_field_text(c.bytes), c.want) << c.bytes;
}

}  // namespace
}  // namespace sorvik::filedate
