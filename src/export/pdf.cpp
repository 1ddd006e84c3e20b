// PDF printing by a local Chromium-family browser, run headless in a throw-away profile.
//
// The browser writes into a private scratch folder, never into the user's file: a browser that
// hangs, crashes or is stopped half-way leaves at most a fragment there, which is removed with
// the folder. Only a complete PDF is put in place, through the atomic writer.
#include "export/export.hpp"

#include <unistd.h>

#include <array>
#include <cstdlib>
#include <system_error>

#include <fmt/format.h>

#include "util/atomic.hpp"
#include "util/scratch.hpp"
#include "util/text.hpp"
#include "winsys/process.hpp"

namespace sorvik::export_ {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kNoBrowser =
    "PDF export needs Google Chrome, Microsoft Edge, Brave or Chromium. Export as Word or HTML instead (and print "
    "that to PDF).";
constexpr std::string_view kNotPrinted = "the browser could not print the PDF";
constexpr std::uintmax_t kSmallestPdf = 101;
constexpr int kStableReadings = 2;  // equal readings after the first: four in a row in all

std::uintmax_t size_or_zero(const fs::path& p) {
    std::error_code ec;
    const auto size = fs::file_size(p, ec);
    return ec ? 0 : size;
}

bool running_as_root() { return ::geteuid() == 0; }

}  // namespace

bool PrintWatch::settled(std::uintmax_t size) {
    if (last_ && *last_ == size && size >= kSmallestPdf) ++stable_;
    else stable_ = 0;
    last_ = size;
    return stable_ > kStableReadings;
}

bool pdf_complete(std::string_view bytes) {
    constexpr std::string_view kMarker = "%%EOF";
    const std::size_t from = bytes.size() > 64 ? bytes.size() - 64 : 0;
    return bytes.substr(from).find(kMarker) != std::string_view::npos;
}

std::string file_url(const fs::path& absolute) {
    std::string path = absolute.generic_string();
    if (!path.starts_with('/')) path = "/" + path;  // a drive path: file:///C:/…
    std::string out = "file://";
    for (unsigned char c : path) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '.' || c == '_' || c == '~' || c == '/' || c == ':';
        if (plain) out += static_cast<char>(c);
        else out += fmt::format("%{:02X}", c);
    }
    return out;
}

std::vector<fs::path> find_browser() {
    std::vector<fs::path> found;
    auto add = [&](const fs::path& candidate) {
        std::error_code ec;
        if (fs::exists(candidate, ec) && !fs::is_directory(candidate, ec)) found.push_back(candidate);
    };
    static constexpr std::array<std::string_view, 3> kBases = {"ProgramFiles(x86)", "ProgramFiles", "LOCALAPPDATA"};
    static constexpr std::array<std::string_view, 3> kInstalled = {"Microsoft/Edge/Application/msedge.exe",
                                                                   "Google/Chrome/Application/chrome.exe",
                                                                   "BraveSoftware/Brave-Browser/Application/brave.exe"};
    for (auto base : kBases) {
        auto folder = util::env_nonempty(std::string(base));
        if (!folder) continue;
        for (auto relative : kInstalled) add(fs::path(*folder) / relative);
    }
    static constexpr std::array<std::string_view, 6> kPrograms = {"chromium",     "chromium-browser",
                                                                  "google-chrome", "google-chrome-stable",
                                                                  "microsoft-edge", "brave-browser"};
    for (auto name : kPrograms) {
        if (auto path = winsys::locate_program(name); path && std::ranges::find(found, *path) == found.end())
            found.push_back(*path);
    }
    return found;
}

Status print_pdf(std::string_view page, const fs::path& output) {
    return print_pdf_with(page, output, PdfPrinter{.browsers = find_browser()});
}

Status print_pdf_with(std::string_view page, const fs::path& output, const PdfPrinter& printer) {
    if (printer.browsers.empty()) return fail_msg(std::string(kNoBrowser));
    const fs::path& browser = printer.browsers.front();

    // Removed on every way out, with the profile and whatever the browser left in it.
    const auto scratch = SORVIK_TRY(util::ScratchFolder::named(fmt::format("sorvik-pdf-{}", util::random_uuid())));
    const fs::path page_file = scratch.path() / "page.html";
    SORVIK_TRY_VOID(util::write_atomic(page_file, page));
    std::error_code ec;
    const fs::path absolute_output = fs::absolute(output, ec);
    if (ec) return fail(ErrorChain::os(ec));
    const fs::path printed = scratch.path() / "print.pdf";

    winsys::Command command{.program = browser,
                            .args = {"--headless=new", "--disable-gpu", "--no-first-run", "--no-default-browser-check",
                                     "--disable-extensions", "--no-pdf-header-footer", "--print-to-pdf-no-header",
                                     fmt::format("--user-data-dir={}", (scratch.path() / "profile").string()),
                                     fmt::format("--print-to-pdf={}", printed.string()), file_url(page_file)}};
    // Chromium refuses to start as root with its sandbox on; a normal user keeps the sandbox.
    if (running_as_root()) command.args.insert(command.args.begin() + 1, "--no-sandbox");

    // The browser may write the file and keep running: once the size has held still, it is
    // stopped through the cancel hook (the runner then ends its whole process tree).
    PrintWatch watch;
    auto last_look = std::chrono::steady_clock::now();
    auto settled = [&] {
        const auto now = std::chrono::steady_clock::now();
        if (now - last_look < printer.poll) return false;
        last_look = now;
        return watch.settled(size_or_zero(printed));
    };
    auto run = winsys::run_supervised(command, std::nullopt, printer.time_limit, std::nullopt,
                                      [](std::string_view, bool) {}, settled);
    // Stopped because the file held still, or because the time ran out: what exists is checked
    // below. Anything else means the browser never ran.
    if (!run && !run.error().has(ErrorKind::Cancelled) && !run.error().has(ErrorKind::Timeout))
        return fail(std::move(run.error()).context(fmt::format("running {}", base::display(browser))));

    auto bytes = util::read_file(printed);
    if (!bytes || !pdf_complete(*bytes)) {
        auto error = ErrorChain::msg(std::string(kNotPrinted));
        if (!run && run.error().has(ErrorKind::Timeout)) error = ErrorChain::caused_by(std::move(error), std::move(run.error()));
        return fail(std::move(error));
    }
    util::remove_stale_temps(absolute_output.parent_path(), absolute_output);
    return util::write_atomic(absolute_output, *bytes, util::kSharedFileMode);
}

}  // namespace sorvik::export_
