/*
 * Checks how text is taken from a PDF: a helper process reads it first, and pdftotext is tried
 * when the helper fails. The helper's output starts with T for text or E for an error message,
 * which lets short shell scripts play a good, failing, crashing or hanging reader. Both programs,
 * their time limits and the size limit are set through PdfOptions, so a test decides which of them
 * exist. When nothing yields text, the error names each reader's reason in the order they were
 * tried.
 */
#include "context/pdf.hpp"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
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

// The outer list holds pages and the inner ones hold their lines, so {{}, {}} is a PDF of two
// pages without text.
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

// An empty program stands for a machine without pdftotext, so the outcome doesn't depend on what
// is installed. The path is captured by value because the options outlive the argument.
PdfOptions with_pdftotext(std::optional<fs::path> program) {
    PdfOptions o;
    o.locate_pdftotext = [program] { return program; };
    return o;
}

std::optional<fs::path> real_pdftotext() { return winsys::locate_program("pdftotext"); }

// This test program answers the helper's hidden subcommand the way `sorvik` does, so the reader
// runs as in the program: this program started again with "__pdf-text FILE".
const bool kServesTheHelper = testing::serve_subcommand("__pdf-text", [](const std::vector<std::string>& args) {
    // The file is the one argument accepted; any other count gives 2 without reading anything.
    return args.size() == 1 ? pdf_helper_main(args[0]) : 2;
});

// A stand-in helper: a shell script that gets the PDF's path as $1.
winsys::Command helper_script(const std::string& script) {
    // With "sh -c", the word after the script becomes $0. Without "helper" there, the PDF's path
    // added at the end would land in $0 and $1 would be empty.
    return winsys::Command{.program = "/bin/sh", .args = {"-c", script, "helper"}};
}

TEST(PdfText, ReaderTextIsUsedAndPdftotextNeverLookedFor) {
    TempDir dir;
    const auto pdf = write_pdf(dir, "doc.pdf", {{"Hello world (draft)", "Second line"}, {"Page two"}});
    int lookups = 0;
    PdfOptions o;
    o.locate_pdftotext = [&] { ++lookups; return std::optional<fs::path>(); };
    auto r = pdf_text(pdf, o);
    ASSERT_TRUE(r) << r.error().full();
    // Each page's last line end is followed by two more, so pages stand apart by two blank lines,
    // and the last page ends the same way.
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
        // A PDF without text is a success with an empty text and a remark, not an error: the file
        // was read, there was just nothing in it.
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
        std::string helper;
        std::string recorded;
        double limit_s = 60;
    };
    // "$$" is the shell's own process number, so the helper itself dies of the signal. Ending
    // normally without any output counts as a crash too, since even an empty text would need its
    // leading T. "exec" turns the shell into the sleep, so ending the helper leaves no child
    // running. The limit is reported in whole seconds, which makes 0.3 read as "0s".
    const std::vector<Case> cases = {
        {"abort", "kill -ABRT $$", "PDF reader crashed on this file"},
        {"segfault", "kill -SEGV $$", "PDF reader crashed on this file"},
        {"no answer", "exit 0", "PDF reader crashed on this file"},
        {"hang", "exec sleep 30", "PDF reader: gave up after 0s", 0.3},
        {"reader error", "printf 'Ebad xref'", "PDF reader: bad xref"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PdfOptions o = with_pdftotext(std::nullopt);
        o.helper = helper_script(c.helper);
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

// The helper is a fresh process, not a fork: threads of the caller that are busy inside poppler
// (holding its locks) and the allocator when it starts cannot leave it waiting on a lock that
// nobody in the helper will ever release.
TEST(PdfText, HelperReadsWhileSixteenThreadsAreBusy) {
    TempDir dir;
    const auto pdf = write_pdf(dir, "doc.pdf", {{"Busy figures"}});
    std::atomic<bool> stop{false};
    std::vector<std::thread> busy;
    for (int i = 0; i < 16; ++i) {
        busy.emplace_back([&] {
            while (!stop.load()) {
                auto text = poppler_text(pdf);
                // Sixty-four strings, each too long to be stored inside the string object, keep
                // the allocator busy alongside poppler.
                std::vector<std::string> garbage(64, std::string(100, 'x'));
                if (!text) break;
            }
        });
    }
    PdfOptions o = with_pdftotext(std::nullopt);
    // A helper stuck on a lock would show up as a failed read after a minute, instead of blocking
    // the test for good.
    o.reader_limit = winsys::Seconds(60);
    for (int run = 0; run < 8; ++run) {
        auto r = pdf_text(pdf, o);
        ASSERT_TRUE(r) << r.error().full();
        EXPECT_EQ(r->text, "Busy figures\n\n\n");
    }
    stop = true;
    for (auto& t : busy) t.join();
}

// The program itself answers the hidden subcommand.
TEST(PdfText, TheProgramIsTheHelper) {
    TempDir dir;
    const auto pdf = write_pdf(dir, "doc.pdf", {{"Program figures"}});
    PdfOptions o = with_pdftotext(std::nullopt);
    // The PDF's path is added after these arguments, which gives the command line "__pdf-text
    // FILE".
    o.helper = winsys::Command{.program = testing::sorvik_exe(), .args = {"__pdf-text"}};
    auto r = pdf_text(pdf, o);
    ASSERT_TRUE(r) << r.error().full();
    EXPECT_EQ(r->text, "Program figures\n\n\n");
}

TEST(PdfText, PdftotextRunsWithFixedArgumentsAndAbsolutePath) {
    TempDir dir;
    const auto pdf = write_pdf(dir, "-v.pdf", {{"x"}});  // a name that reads like an option
    // The script echoes its arguments, each followed by "|", and then three form feeds around two
    // words. Every form feed, pdftotext's page separator, comes out as two line ends:
    // "\fone\ftwo\f" becomes "\n\none\n\ntwo\n\n".
    const auto program = fake_pdftotext(dir, "printf '%s|' \"$@\"; printf '\\fone\\ftwo\\f'");
    PdfOptions o = with_pdftotext(program);
    // The helper reports the error "no", which is what makes the reader move on to pdftotext.
    o.helper = helper_script("printf Eno");
    const fs::path old = fs::current_path();
    fs::current_path(dir.path());
    // The relative name would look like an option to pdftotext. It is passed on as an absolute
    // path, which starts with a slash. The working directory is restored before the first check
    // that can leave the test.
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
    // The error text of pdftotext is quoted without its surrounding spaces. A time-out names the
    // program by its full path instead.
    const std::vector<Case> cases = {
        {"error exit", "echo '  Syntax Error: bad trailer  ' >&2; exit 1", "pdftotext: Syntax Error: bad trailer", 60},
        {"time-out", "exec sleep 30", "pdftotext: " + (dir / "pdftotext").string() + " timed out after 0s", 0.3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PdfOptions o = with_pdftotext(fake_pdftotext(dir, c.script));
        o.helper = helper_script("printf Ebroken");
        o.pdftotext_limit = winsys::Seconds(c.limit_s);
        auto r = pdf_text(pdf, o);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().full(), "could not extract text: PDF reader: broken; " + c.recorded);
    }
}

TEST(PdfText, HasTextCountsLettersAndDigitsOfAnyScript) {
    // Three letters or digits are enough, and they need not stand together: " a . b \n c " passes.
    // Characters are counted, not bytes: two Arabic-Indic digits take four bytes but still fall
    // short, and three euro signs take nine bytes yet count as none. Invalid bytes count as
    // nothing.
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
    // "é", two bytes each, 100,000 times.
    o.helper = helper_script("awk 'BEGIN { printf \"T\"; for (i = 0; i < 100000; i++) printf \"\\303\\251\" }'");
    // The odd limit falls inside a character: 500 of them fill 1000 bytes, and byte 1001 would be
    // the first half of the next. That half is dropped, so the text ends at 1000 bytes with a
    // whole "é". The leading T is not part of the count.
    o.max_text_bytes = 1001;
    auto r = pdf_text(pdf, o);
    ASSERT_TRUE(r) << r.error().full();
    EXPECT_EQ(r->text.size(), 1000u);
    EXPECT_EQ(r->text.substr(998), "\xc3\xa9");
}

}  // namespace
}  // namespace sorvik::context::office
