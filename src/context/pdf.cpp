#include "context/pdf.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>

#include "base/utf8.hpp"
#include "util/text.hpp"

namespace sorvik::context::office {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kNoTextLayer = "no text layer (scanned PDF?)";
constexpr std::string_view kReaderLabel = "PDF reader";

// Every form feed (pdftotext's and our reader's page end) becomes an empty line.
std::string form_feeds_to_breaks(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '\f') out += "\n\n";
        else out += c;
    }
    return out;
}

// What the helper process came back with.
struct ReaderRun {
    enum class Kind { Text, Error, Crashed, TimedOut } kind = Kind::Crashed;
    std::string payload;  // the text, or the reader's error message
};

void write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

Result<winsys::Command> helper_command(const fs::path& path, const PdfOptions& options) {
    // An absolute path: a file named like an option ("-v") stays a file name, whatever folder
    // the helper runs in.
    std::error_code ec;
    const fs::path absolute = fs::absolute(path, ec);
    if (ec) return fail(ErrorChain::os(ec));
    winsys::Command command = options.helper ? *options.helper : SORVIK_TRY(winsys::own_program_command({"__pdf-text"}));
    command.args.push_back(absolute.string());
    return command;
}

Result<ReaderRun> run_reader_contained(const fs::path& path, const PdfOptions& options) {
    const winsys::Command command = SORVIK_TRY(helper_command(path, options));
    winsys::RunLimits limits;
    limits.max_stream_bytes = options.max_text_bytes + 1;  // the outcome byte comes first
    limits.mark_cuts = false;  // a text cut short ends where it was cut, at a character boundary
    auto run = winsys::run_with_timeout(command, std::nullopt, options.reader_limit, limits);
    if (!run) {
        if (run.error().has(ErrorKind::Timeout)) return ReaderRun{ReaderRun::Kind::TimedOut, {}};
        return fail(std::move(run.error()));
    }
    std::string& received = run->stdout;
    if (!run->success || received.empty() || (received[0] != 'T' && received[0] != 'E'))
        return ReaderRun{ReaderRun::Kind::Crashed, {}};
    const auto kind = received[0] == 'T' ? ReaderRun::Kind::Text : ReaderRun::Kind::Error;
    received.erase(0, 1);
    return ReaderRun{kind, std::move(received)};
}

}  // namespace

bool has_text(std::string_view text) {
    int count = 0;
    for (std::size_t i = 0; i < text.size();) {
        const base::Utf8Char c = base::decode_utf8(text, i);
        i += c.length;
        if (!c.valid) continue;
        if (util::is_letter_or_number(c.code) && ++count >= 3) return true;
    }
    return false;
}

Result<std::string> poppler_text(const fs::path& path) {
    // poppler keeps process-wide state (its error hook, its global parameters) that two threads
    // reading at once corrupt: the heap was seen freed twice. One reader at a time.
    static std::mutex one_reader;
    const std::lock_guard lock(one_reader);
    // poppler reports every oddity of a damaged file on standard error; the outcome says enough.
    poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr);
    // poppler says only that it failed; a file that cannot be opened at all says why.
    const int probe = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (probe < 0) return fail(ErrorChain::os_errno(errno));
    ::close(probe);
    std::unique_ptr<poppler::document> doc(poppler::document::load_from_file(path.string()));
    if (!doc) return fail_msg("cannot open the file (damaged or not a PDF)");
    if (doc->is_locked()) return fail_msg("the file is password-protected");
    std::string out;
    const int pages = doc->pages();
    for (int i = 0; i < pages; ++i) {
        std::unique_ptr<poppler::page> page(doc->create_page(i));
        std::vector<char> bytes;
        if (page) bytes = page->text().to_utf8();
        out.append(bytes.data(), bytes.size());
        // poppler ends a page's text with a form feed already; a page without one gets it here.
        if (bytes.empty() || bytes.back() != '\f') out += '\f';
    }
    return out;
}

int pdf_helper_main(const fs::path& path) {
    // A reader that stops reading is the parent giving up: the helper then ends quietly.
    ::signal(SIGPIPE, SIG_IGN);
    try {
        auto text = poppler_text(path);
        if (text) {
            write_all(STDOUT_FILENO, "T");
            write_all(STDOUT_FILENO, *text);
        } else {
            write_all(STDOUT_FILENO, "E");
            write_all(STDOUT_FILENO, text.error().full());
        }
    } catch (const std::exception& e) {
        write_all(STDOUT_FILENO, "E");
        write_all(STDOUT_FILENO, e.what());
    } catch (...) {
        write_all(STDOUT_FILENO, "E");
        write_all(STDOUT_FILENO, "unknown failure");
    }
    return 0;
}

Result<PdfText> pdf_text(const fs::path& path, const PdfOptions& options) {
    std::vector<std::string> failures;
    bool empty_source = false;

    auto reader = run_reader_contained(path, options);
    if (!reader) {
        failures.push_back(fmt::format("{}: {}", kReaderLabel, reader.error().full()));
    } else {
        switch (reader->kind) {
            case ReaderRun::Kind::Text:
                if (has_text(reader->payload)) return PdfText{form_feeds_to_breaks(reader->payload), std::nullopt};
                empty_source = true;
                break;
            case ReaderRun::Kind::Error:
                failures.push_back(fmt::format("{}: {}", kReaderLabel, reader->payload));
                break;
            case ReaderRun::Kind::Crashed:
                failures.push_back(fmt::format("{} crashed on this file", kReaderLabel));
                break;
            case ReaderRun::Kind::TimedOut:
                failures.push_back(fmt::format("{}: gave up after {}s", kReaderLabel,
                                               static_cast<long long>(options.reader_limit.count())));
                break;
        }
    }

    const auto program = options.locate_pdftotext ? options.locate_pdftotext() : winsys::locate_program("pdftotext");
    if (program) {
        // An absolute path: a file named like an option ("-v") stays a file name.
        std::error_code ec;
        const fs::path absolute = fs::absolute(path, ec);
        if (ec) {
            failures.push_back(fmt::format("pdftotext: {}", ErrorChain::os(ec).full()));
        } else {
            winsys::Command cmd;
            cmd.program = *program;
            cmd.args = {"-layout", "-enc", "UTF-8", absolute.string(), "-"};
            winsys::RunLimits limits;
            limits.max_stream_bytes = options.max_text_bytes;
            auto run = winsys::run_with_timeout(cmd, std::nullopt, options.pdftotext_limit, limits);
            if (!run) {
                failures.push_back(fmt::format("pdftotext: {}", run.error().full()));
            } else if (!run->success) {
                failures.push_back(fmt::format("pdftotext: {}", base::trim_unicode_space(run->stderr)));
            } else if (has_text(run->stdout)) {
                return PdfText{form_feeds_to_breaks(run->stdout), std::nullopt};
            } else {
                empty_source = true;
            }
        }
    }

    if (empty_source) return PdfText{std::string(), std::string(kNoTextLayer)};
    std::string reasons;
    for (const auto& f : failures) {
        if (!reasons.empty()) reasons += "; ";
        reasons += f;
    }
    return fail_fmt("could not extract text: {}", reasons);
}

}  // namespace sorvik::context::office
