#include "context/pdf.hpp"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include "support/pdf_bytes.hpp"
#include "support/testing.hpp"

namespace sorvik::context::office {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::pdf_bytes;

fs::path write_pdf(const TempDir& dir, const std::string& name, const std::vector<std::vector<std::string>>& pages) {
    const fs::path p = dir / name;
    testing::write_file(p, pdf_bytes(pages));
    return p;
}

// A stand-in pdftotext: a shell script with the given body.
fs::path fake_pdftotext(const TempDir& dir, const std::string& body) {
    const fs::path p = dir / "pdftotext";
    testing::write_file(p, "#!/bin/sh\n" + body + "\n");
    ::chmod(p.c_str(), 0755);
    return p;
}

PdfOptions with_pdftotext(std::optional<fs::path> program) {
    PdfOptions o;
    o.locate_pdftotext = [program] { return program; };
    return o;
}

std::optional<fs::path> real_pdftotext() { return winsys::locate_program("pdftotext"); }

TEST(PdfText, ReaderTextIsUsedAndPdftotextNeverLookedFor) {
    TempDir dir;
    const auto pdf = write_pdf(dir, "doc.pdf", {{"Hello world (draft)", "Second line"}, {"Page two"}});
    int lookups = 0;
    PdfOptions o;
    o.locate_pdftotext = [&] { ++lookups; return std::optional<fs::path>(); };
    auto r = pdf_text(pdf, o);
    ASSERT_TRUE(r) << r.error().full();
    EXPECT_EQ(r->text, "Hello world (draft)\nSecond line\n\n\nPage two\n\n\n");
    EXPECT_FALSE(r->remark);
    EXPECT_EQ(lookups, 0);
}

TEST(PdfText, PagesWithoutTextGiveTheScannedRemark) {
    TempDir dir;
    const auto pdf = write_pdf(dir, "scan.pdf", {{}, {}});
    // With pdftotext (which finds no text either) and without it.
    for (const auto& program : {real_pdftotext(), std::optional<fs::path>()}) {
        auto r = pdf_text(pdf, with_pdftotext(program));
        ASSERT_TRUE(r) << r.error().full();
        EXPECT_EQ(r->text, "");
        EXPECT_EQ(r->remark, "no text layer (scanned PDF?)");
    }
    // Two letters are no real text either; the outcome is the same.
    const auto two = write_pdf(dir, "two.pdf", {{"ab"}});
    auto r = pdf_text(two, with_pdftotext(std::nullopt));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->remark, "no text layer (scanned PDF?)");
}

TEST(PdfText, DamagedFileNamesEveryReason) {
    TempDir dir;
    const fs::path bad = dir / "bad.pdf";
    testing::write_file(bad, "%PDF-1.4\nthis is not a PDF body\n");
    {
        auto r = pdf_text(bad, with_pdftotext(std::nullopt));
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().full(), "could not extract text: PDF reader: cannot open the file (damaged or not a PDF)");
    }
    {
        auto r = pdf_text(dir / "missing.pdf", with_pdftotext(std::nullopt));
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().full(), "could not extract text: PDF reader: No such file or directory (os error 2)");
    }
    if (auto program = real_pdftotext()) {
        auto r = pdf_text(bad, with_pdftotext(program));
        ASSERT_FALSE(r);
        const std::string msg = r.error().full();
        EXPECT_TRUE(msg.starts_with(
            "could not extract text: PDF reader: cannot open the file (damaged or not a PDF); pdftotext: "))
            << msg;
        EXPECT_GT(msg.size(), std::string_view("...; pdftotext: ").size() + 60) << "pdftotext's own error is quoted";
    }
}

TEST(PdfText, CrashOrHangInsideTheReaderIsContained) {
    TempDir dir;
    const auto pdf = write_pdf(dir, "doc.pdf", {{"Quarterly figures"}});
    struct Case {
        const char* name;
        std::function<Result<std::string>(const fs::path&)> reader;
        std::string recorded;
        double limit_s = 60;  // a crash under the sanitizers takes a while to be reported
    };
    const std::vector<Case> cases = {
        {"abort", [](const fs::path&) -> Result<std::string> { std::abort(); }, "PDF reader crashed on this file"},
        {"segfault", [](const fs::path&) -> Result<std::string> { ::raise(SIGSEGV); return std::string("x"); },
         "PDF reader crashed on this file"},
        {"hang", [](const fs::path&) -> Result<std::string> { while (true) ::pause(); }, "PDF reader: gave up after 0s",
         0.3},
        {"throws", [](const fs::path&) -> Result<std::string> { throw std::runtime_error("bad xref"); },
         "PDF reader: bad xref"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PdfOptions o = with_pdftotext(std::nullopt);
        o.reader = c.reader;
        o.reader_limit = winsys::Seconds(c.limit_s);
        auto alone = pdf_text(pdf, o);
        ASSERT_FALSE(alone);
        EXPECT_EQ(alone.error().full(), "could not extract text: " + c.recorded);

        // pdftotext then supplies the text, and nothing of the reader's trouble is said.
        if (auto program = real_pdftotext()) {
            o.locate_pdftotext = [program] { return program; };
            auto r = pdf_text(pdf, o);
            ASSERT_TRUE(r) << r.error().full();
            EXPECT_EQ(r->text, "Quarterly figures\n\n\n");
            EXPECT_FALSE(r->remark);
        }
    }
}

TEST(PdfText, PdftotextRunsWithFixedArgumentsAndAbsolutePath) {
    TempDir dir;
    const auto pdf = write_pdf(dir, "-v.pdf", {{"x"}});  // a name that reads like an option
    const auto program = fake_pdftotext(dir, "printf '%s|' \"$@\"; printf '\\fone\\ftwo\\f'");
    PdfOptions o = with_pdftotext(program);
    o.reader = [](const fs::path&) -> Result<std::string> { return fail_msg("no"); };
    const fs::path old = fs::current_path();
    fs::current_path(dir.path());
    auto r = pdf_text("-v.pdf", o);
    fs::current_path(old);
    ASSERT_TRUE(r) << r.error().full();
    EXPECT_EQ(r->text, fmt::format("-layout|-enc|UTF-8|{}|-|\n\none\n\ntwo\n\n", (dir / "-v.pdf").string()));
}

TEST(PdfText, PdftotextFailuresAreRecordedAfterTheReaders) {
    TempDir dir;
    const auto pdf = write_pdf(dir, "doc.pdf", {{"x"}});
    struct Case {
        const char* name;
        std::string script;
        std::string recorded;
        double limit_s;
    };
    const std::vector<Case> cases = {
        {"error exit", "echo '  Syntax Error: bad trailer  ' >&2; exit 1", "pdftotext: Syntax Error: bad trailer", 60},
        {"time-out", "exec sleep 30", "pdftotext: " + (dir / "pdftotext").string() + " timed out after 0s", 0.3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PdfOptions o = with_pdftotext(fake_pdftotext(dir, c.script));
        o.reader = [](const fs::path&) -> Result<std::string> { return fail_msg("broken"); };
        o.pdftotext_limit = winsys::Seconds(c.limit_s);
        auto r = pdf_text(pdf, o);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().full(), "could not extract text: PDF reader: broken; " + c.recorded);
    }
}

TEST(PdfText, HasTextCountsLettersAndDigitsOfAnyScript) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"", false},        {"ab", false},          {"123", true},     {" a . b \n c ", true},
        {"!!! ??? \f\t", false}, {"\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e", true},  // three CJK letters
        {"\xd9\xa1\xd9\xa2", false},  // two Arabic-Indic digits
        {"\xd9\xa1\xd9\xa2\xd9\xa3", true}, {"\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac", false},  // symbols
        {"\xff\xfe\xfd", false},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(has_text(text), expected) << text;
}

TEST(PdfText, HelperOutputIsBoundedAtACharacterBoundary) {
    TempDir dir;
    const auto pdf = write_pdf(dir, "doc.pdf", {{"x"}});
    PdfOptions o = with_pdftotext(std::nullopt);
    o.reader = [](const fs::path&) -> Result<std::string> {
        std::string s;
        for (int i = 0; i < 100000; ++i) s += "\xc3\xa9";  // "é", two bytes each
        return s;
    };
    o.max_text_bytes = 1001;
    auto r = pdf_text(pdf, o);
    ASSERT_TRUE(r) << r.error().full();
    EXPECT_EQ(r->text.size(), 1000u);
    EXPECT_EQ(r->text.substr(998), "\xc3\xa9");
}

}  // namespace
}  // namespace sorvik::context::office
