// The HTML page (escaping, the locked-down head, our style sheet), the browser lookup, and PDF
// printing: with stand-in browsers for every way a print can go wrong, and with the real
// Chromium where it is installed.
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "export/export.hpp"
#include "support/testing.hpp"
#include "winsys/process.hpp"

namespace sorvik::export_ {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

// Raw HTML from the notes has to stay readable as text. Links with a script or data scheme lose
// their href but keep their label, and the scheme is matched without regard to case, as the
// VBScript link shows.
TEST(HtmlPage, EscapesTitleAndShowsRawHtmlAsText) {
    const std::string page = html_page("Q&A <b>\"x\"</b> 'y'",
                                       "Hello <script>alert(1)</script> <img src=http://example.invalid/p.png>\n\n"
                                       "<div onclick=\"x()\">block</div>\n\n"
                                       "[run](javascript:alert(1)) [vb](VBScript:x) [d](data:text/html,x) "
                                       "<javascript:alert(2)> [ok](https://example.org/a?b=1&c=2)\n");
    EXPECT_THAT(page, HasSubstr("<title>Q&amp;A &lt;b&gt;&quot;x&quot;&lt;/b&gt; 'y'</title>"));
    EXPECT_THAT(page, HasSubstr("Hello &lt;script&gt;alert(1)&lt;/script&gt; &lt;img src=http://example.invalid/p.png&gt;"));
    EXPECT_THAT(page, HasSubstr("&lt;div onclick=&quot;x()&quot;&gt;block&lt;/div&gt;"));
    // The escaped text holds "&lt;script", so a literal "<script" could only come from a real tag.
    EXPECT_THAT(page, Not(HasSubstr("<script")));
    EXPECT_THAT(page, Not(HasSubstr("<img")));
    EXPECT_THAT(page, Not(HasSubstr("href=\"javascript:")));
    EXPECT_THAT(page, Not(HasSubstr("href=\"VBScript:")));
    EXPECT_THAT(page, Not(HasSubstr("href=\"data:")));
    EXPECT_THAT(page, HasSubstr("<a>run</a> <a>vb</a> <a>d</a> <a>javascript:alert(2)</a>"));
    // An ordinary https link keeps its address, with the ampersand escaped for the attribute.
    EXPECT_THAT(page, HasSubstr("<a href=\"https://example.org/a?b=1&amp;c=2\">ok</a>"));
    // The policy is a second barrier behind the escaping: it blocks scripts and every outside
    // load. Inline styles have to be allowed, or the page's own style sheet would not apply.
    EXPECT_THAT(page, HasSubstr("<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
                                "style-src 'unsafe-inline'\">"));
}

// The style sheet is compared with its line breaks and indents, so reformatting it in the source
// also means changing these strings.
TEST(HtmlPage, LayoutOfPageAndStyleSheet) {
    const std::string page = html_page("T", "| a | b |\n|---|---|\n| 1 | 2 |\n\n- [x] done\n- [ ] open\n\n~~gone~~\n");
    EXPECT_TRUE(page.starts_with("<!doctype html>\n<html><head><meta charset=\"utf-8\"><meta name=\"viewport\" "
                                 "content=\"width=device-width, initial-scale=1\">"));
    EXPECT_TRUE(page.ends_with("\n</body></html>\n"));
    EXPECT_THAT(page, HasSubstr("</title>\n<style>\n  :root { color-scheme: light; }\n  body { font-family: "
                                "-apple-system, \"Segoe UI\", \"Hiragino Sans\", \"Hiragino Kaku Gothic ProN\", "
                                "\"Yu Gothic UI\", \"Yu Gothic\", Meiryo,\n         \"Apple SD Gothic Neo\", "
                                "\"Malgun Gothic\", \"Noto Sans CJK JP\", \"Noto Sans\", Roboto, Helvetica, Arial, "
                                "sans-serif;\n         color: #1c1e24;"));
    EXPECT_THAT(page, HasSubstr("background: #f2f3f8;\n          padding: 1px 5px; border-radius: 4px; }\n"));
    EXPECT_THAT(page, HasSubstr("  @media print { body { margin: 0 auto; max-width: none; padding: 0; } h2 { "
                                "break-after: avoid; } tr, li { break-inside: avoid; } }\n</style></head>\n<body>\n"));
    EXPECT_THAT(page, HasSubstr("<table>"));
    EXPECT_THAT(page, HasSubstr("<th>a</th>"));
    EXPECT_THAT(page, HasSubstr("<del>gone</del>"));
    EXPECT_THAT(page, HasSubstr("<input type=\"checkbox\" class=\"task-list-item-checkbox\" disabled checked>"));
    // Matches the open item alone, because the ticked box has " checked" before its closing
    // bracket.
    EXPECT_THAT(page, HasSubstr("<input type=\"checkbox\" class=\"task-list-item-checkbox\" disabled>"));
}

TEST(PdfPrint, HelpersOfThePrint) {
    struct Watch {
        std::vector<std::uintmax_t> sizes;
        std::size_t settles_at;  // reading index, or sizes.size() when never
    };
    // A size counts as settled at its fourth equal reading in a row. In the second row 500 first
    // appears at index 2 and settles at index 5, before the 600 is ever read. In the last row 500
    // is seen only three times, and 700 starts at index 3 and settles at 6.
    const std::vector<Watch> watches = {
        {{500, 500, 500, 500}, 3},
        {{0, 200, 500, 500, 500, 500, 600}, 5},
        {{100, 100, 100, 100, 100, 100}, 6},       // below 101 bytes never counts
        {{500, 500, 500, 700, 700, 700, 700}, 6},  // growth starts the count again
    };
    for (const auto& w : watches) {
        // The watch remembers earlier readings, so each row needs a new one.
        PrintWatch watch;
        // Stays at the number of readings if nothing settles, which is the "never" value of the
        // table.
        std::size_t settled = w.sizes.size();
        for (std::size_t i = 0; i < w.sizes.size(); ++i)
            if (watch.settled(w.sizes[i])) {
                settled = i;
                break;
            }
        EXPECT_EQ(settled, w.settles_at) << ::testing::PrintToString(w.sizes);
    }

    // Filler long enough that the end marker can be pushed away from the end of the data.
    const std::string body(300, 'x');
    EXPECT_TRUE(pdf_complete("%PDF" + body + "%%EOF\n"));
    EXPECT_TRUE(pdf_complete("%%EOF"));
    // The marker is looked for in the last 64 bytes: its 5 characters and 59 spaces just fit,
    // while with 60 spaces its first character falls outside. The second check above shows that
    // neither a header nor a minimum length is asked for.
    EXPECT_TRUE(pdf_complete(body + "%%EOF" + std::string(59, ' ')));
    EXPECT_FALSE(pdf_complete(body + "%%EOF" + std::string(60, ' ')));
    EXPECT_FALSE(pdf_complete("%PDF" + body));
    EXPECT_FALSE(pdf_complete(""));

    // A bare "#" or "?" would cut the path off as a fragment or query, and a bare "%" would be
    // read as an escape. Slashes stay, since they separate the folders.
    EXPECT_EQ(file_url("/tmp/a b/#1%?x/page.html"), "file:///tmp/a%20b/%231%25%3Fx/page.html");
    // Encoding works on bytes, so the two UTF-8 bytes of "é" become two escapes.
    EXPECT_EQ(file_url("/t/\xc3\xa9.html"), "file:///t/%C3%A9.html");
}

// The lookup goes by browser and folder in a fixed order, so Chrome under ProgramFiles comes
// before Edge under LOCALAPPDATA although Edge was created first.
TEST(PdfPrint, BrowserLookupOrder) {
    testing::TempDir dir;
    auto install = [&](const fs::path& file) {
        fs::create_directories(file.parent_path());
        testing::write_file(file, "#!/bin/sh\n");
    };
    install(dir / "local" / "Microsoft/Edge/Application/msedge.exe");
    install(dir / "pf" / "Google/Chrome/Application/chrome.exe");
    // A folder with the name of the program must not count as a browser.
    fs::create_directories(dir / "x86" / "BraveSoftware/Brave-Browser/Application/brave.exe");  // a folder
    testing::EnvGuard x86("ProgramFiles(x86)", (dir / "x86").string());
    testing::EnvGuard pf("ProgramFiles", (dir / "pf").string());
    testing::EnvGuard local("LOCALAPPDATA", (dir / "local").string());
    const auto found = find_browser();
    // Only the first two results are compared, as the machine may have real browsers that follow
    // them.
    ASSERT_GE(found.size(), 2u);
    EXPECT_EQ(found[0], dir / "pf" / "Google/Chrome/Application/chrome.exe");
    EXPECT_EQ(found[1], dir / "local" / "Microsoft/Edge/Application/msedge.exe");
}

// A stand-in browser: notes its arguments, then does what `behaviour` says with the output
// path it was given in "$out".
fs::path fake_browser(const testing::TempDir& dir, const std::string& behaviour) {
    const fs::path script = dir / "browser";
    // Arguments are appended one per line, so the file keeps growing when the script runs more
    // than once in the same folder. The loop also picks the output path out of the --print-to-pdf
    // argument, which has to happen before the behaviour runs.
    testing::write_file(script, "#!/bin/sh\n"
                                "for a; do echo \"$a\" >> '" + (dir / "args").string() + "'; case \"$a\" in "
                                "--print-to-pdf=*) out=\"${a#--print-to-pdf=}\";; esac; done\n" + behaviour + "\n");
    // The print starts the script as a program, so it needs the execute bit.
    fs::permissions(script, fs::perms::owner_all);
    return script;
}

// Splits the recorded arguments back into a list; an argument with a line feed in it would show up
// as two.
std::vector<std::string> lines_of(const fs::path& file) {
    std::vector<std::string> lines;
    std::istringstream in(testing::read_file(file));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The doubled percent signs are for the shell's printf, which writes one for each pair. The result
// is 316 bytes: a 9-byte header, 300 zero bytes and 7 bytes with the end marker, well above the
// 101 bytes that PrintWatch asks for.
constexpr const char* kWritePdf = "printf '%%PDF-1.4\\n' > \"$out\"; head -c 300 /dev/zero >> \"$out\"; "
                                  "printf '\\n%%%%EOF\\n' >> \"$out\"";

TEST(PdfPrint, BrowserThatKeepsRunningIsStoppedOnceTheFileHoldsStill) {
    testing::TempDir dir;
    // The file is complete at once, but the process stays. With exec the sleep takes the place of
    // the shell, so stopping that one process leaves no child behind.
    const fs::path browser = fake_browser(dir, std::string(kWritePdf) + "; exec sleep 60");
    const auto started = std::chrono::steady_clock::now();
    auto status = print_pdf_with("<p>x</p>", dir / "out.pdf", {.browsers = {browser}});
    ASSERT_TRUE(status) << status.error().full();
    // Far below the 60 seconds of the sleep, so the print cannot have waited for the browser to
    // exit, yet generous enough for a slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    EXPECT_TRUE(pdf_complete(testing::read_file(dir / "out.pdf")));

    const auto args = lines_of(dir / "args");
    ASSERT_GE(args.size(), 10u);
    EXPECT_EQ(args[0], "--headless=new");
    // Chromium refuses to run as root with its sandbox on, so the switch must be there for root
    // and must not be there for anyone else.
    EXPECT_EQ(std::ranges::count(args, "--no-sandbox"), ::geteuid() == 0 ? 1 : 0);
    const std::string profile_arg = "--user-data-dir=";
    auto profile = std::ranges::find_if(args, [&](const std::string& a) { return a.starts_with(profile_arg); });
    ASSERT_NE(profile, args.end());
    // The profile lies directly inside the scratch folder, so its parent gives the folder's name
    // even though the folder is already gone.
    const fs::path scratch = fs::path(profile->substr(profile_arg.size())).parent_path();
    EXPECT_THAT(scratch.filename().string(), ::testing::StartsWith("sorvik-pdf-"));
    // The page to print comes last and lies in the same scratch folder as the profile.
    EXPECT_EQ(args.back(), "file://" + (scratch / "page.html").string());
    EXPECT_FALSE(fs::exists(scratch)) << "the scratch folder is removed";
}

TEST(PdfPrint, FailedPrintsLeaveNoFileAndKeepAnOldOne) {
    testing::TempDir dir;
    struct Case {
        std::string name;
        std::string behaviour;
        std::string message;
    };
    // The fragment has a PDF header but no end marker and is only 13 bytes long, so it must not
    // pass as a finished print, whether the browser hangs or exits. The first message ends in a
    // colon and a space, so a cause has to follow it.
    const std::vector<Case> cases = {
        {"hangs half-way", "printf '%%PDF-1.4 half' > \"$out\"; exec sleep 60",
         "the browser could not print the PDF: "},
        {"exits without a file", "exit 0", "the browser could not print the PDF"},
        {"crashes after a fragment", "printf '%%PDF-1.4 half' > \"$out\"; exit 3", "the browser could not print the PDF"},
    };
    for (const auto& c : cases) {
        const fs::path browser = fake_browser(dir, c.behaviour);
        const fs::path fresh = dir / "fresh.pdf";
        // The limit is cut to two seconds because the hanging browser never finishes its file and
        // would otherwise be waited for much longer.
        auto status = print_pdf_with("<p>x</p>", fresh, {.browsers = {browser}, .time_limit = std::chrono::seconds(2)});
        ASSERT_FALSE(status) << c.name;
        EXPECT_THAT(status.error().full(), ::testing::StartsWith(c.message)) << c.name;
        EXPECT_FALSE(fs::exists(fresh)) << c.name;

        // The same failure with a file already at the output path: the old print must survive, so
        // a fragment may not be written over it.
        testing::write_file(dir / "old.pdf", "the old print");
        EXPECT_FALSE(print_pdf_with("<p>x</p>", dir / "old.pdf", {.browsers = {browser}, .time_limit = std::chrono::seconds(2)}));
        EXPECT_EQ(testing::read_file(dir / "old.pdf"), "the old print") << c.name;
    }

    // Default options name no browser, which gives the advice to use another format. A browser
    // that is named but cannot be started gives a different error, with its path.
    auto none = print_pdf_with("<p>x</p>", dir / "none.pdf", {});
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().full(), "PDF export needs Google Chrome, Microsoft Edge, Brave or Chromium. Export as Word "
                                   "or HTML instead (and print that to PDF).");
    EXPECT_FALSE(fs::exists(dir / "none.pdf"));

    auto unstartable = print_pdf_with("<p>x</p>", dir / "none.pdf", {.browsers = {dir / "no-such-browser"}});
    ASSERT_FALSE(unstartable);
    EXPECT_THAT(unstartable.error().full(), ::testing::StartsWith("running " + (dir / "no-such-browser").string()));
}

// ---- the real browser ---------------------------------------------------------------------------

std::optional<fs::path> chromium() { return winsys::locate_program("chromium"); }

TEST(PdfPrint, ChromiumPrintsThePage) {
    auto browser = chromium();
    if (!browser) SORVIK_SKIP_WITHOUT_TOOL("chromium is not installed");
    auto pdftotext = winsys::locate_program("pdftotext");
    // With Chromium present a missing pdftotext is a failure and not a reason to skip, so that the
    // check cannot quietly drop out.
    ASSERT_TRUE(pdftotext) << "poppler-utils belongs with chromium in scripts/setup.sh";
    testing::TempDir dir;
    // The space and the "#" would break an output path that was split at spaces or treated as a
    // URL.
    const fs::path out = dir / "with space #1" / "notes.pdf";
    fs::create_directories(out.parent_path());
    auto status = print_pdf_with(html_page("Budget review", "# Budget review\n\nThe **quarterly** numbers.\n"), out,
                                 {.browsers = {*browser}});
    ASSERT_TRUE(status) << status.error().full();
    // The "-" makes pdftotext write to standard output, where the test reads it.
    auto text = winsys::run_with_timeout({.program = *pdftotext, .args = {out.string(), "-"}}, std::nullopt,
                                         std::chrono::seconds(30));
    ASSERT_TRUE(text) << text.error().full();
    EXPECT_THAT(text->stdout, HasSubstr("Budget review"));
    // The bold word has to run on within its sentence, with no asterisks left.
    EXPECT_THAT(text->stdout, HasSubstr("The quarterly numbers."));
}

// The DOM Chromium ends up with after loading `page`, scripts (if any) having run.
std::string loaded_dom(const fs::path& browser, const fs::path& page) {
    // A new profile for every load keeps the two pages from sharing any state and leaves the
    // user's own profile alone.
    testing::TempDir profile;
    // The virtual time budget lets the page's timers run ahead by up to two seconds before the DOM
    // is written out, so delayed scripts also get their chance.
    std::vector<std::string> args = {"--headless=new", "--disable-gpu", "--no-first-run",
                                     "--user-data-dir=" + profile.path().string(), "--virtual-time-budget=2000",
                                     "--dump-dom", file_url(page)};
    if (::geteuid() == 0) args.insert(args.begin() + 1, "--no-sandbox");
    auto run = winsys::run_with_timeout({.program = browser, .args = args}, std::nullopt, std::chrono::seconds(60));
    EXPECT_TRUE(run) << run.error().full();
    // A failed run gives an empty string, in which no unwanted tag can be found; callers therefore
    // also need a check for text that must be present.
    return run ? run->stdout : std::string();
}

TEST(HtmlPage, HostileTextRunsNoScriptInChromium) {
    auto browser = chromium();
    if (!browser) SORVIK_SKIP_WITHOUT_TOOL("chromium is not installed");
    testing::TempDir dir;
    // Each attempt would add a <mark id="ranN"> element; the ids are split so that the page's
    // own (escaped) text never holds them.
    const std::string hostile =
        "Hi <script>document.body.appendChild(document.createElement('mark')).id='ran'+'1'</script>\n\n"
        "<img src=x onerror=\"document.body.appendChild(document.createElement('mark')).id='ran'+'2'\">\n\n"
        "<svg onload=\"document.body.appendChild(document.createElement('mark')).id='ran'+'3'\"></svg>\n\n"
        "[x](javascript:document.body.appendChild(document.createElement('mark')).id='ran'+'4')\n";
    // The title holds a script tag too, since it reaches the page by another way than the Markdown
    // body.
    testing::write_file(dir / "export.html", html_page("<script>t</script>", hostile));
    // The same script in a page of no defences shows that the check would see it run.
    testing::write_file(dir / "control.html",
                        "<html><body><script>document.body.appendChild(document.createElement('mark')).id='ran'+'1'"
                        "</script></body></html>");

    // Has to hold for the checks below to mean anything: it shows that this browser runs scripts
    // and that the dump includes the elements they add.
    EXPECT_THAT(loaded_dom(*browser, dir / "control.html"), HasSubstr("<mark id=\"ran1\">"));
    const std::string dom = loaded_dom(*browser, dir / "export.html");
    // Shows that the page really loaded, so the two checks for missing tags are not passed by an
    // empty dump.
    EXPECT_THAT(dom, HasSubstr("Hi &lt;script&gt;"));
    // None of the four attempts may have worked, whichever id it would have set, so the tag alone
    // is searched for.
    EXPECT_THAT(dom, Not(HasSubstr("<mark")));
    EXPECT_THAT(dom, Not(HasSubstr("<script")));
}

}  // namespace
}  // namespace sorvik::export_
