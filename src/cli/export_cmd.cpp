/*
 * Carries out `export`: it resolves the meeting, works out which of two families of formats
 * applies, and picks the destination. Audio and tracks are handled first and return early;
 * everything else is a text export of the transcript, the notes or a document. Without an output
 * path, Word and PDF go to a file with a generated name, and the other text formats go to standard
 * output by way of a scratch file. Format words are read by the parse functions, and the matching
 * _or_error functions turn an empty result into the user's message.
 */
#include "cli/export_cmd.hpp"

#include <unistd.h>

#include <cstdio>
#include <system_error>

#include <fmt/format.h>

#include "cli/terminal.hpp"
#include "base/utf8.hpp"
#include "export/audio_export.hpp"
#include "meeting/meeting.hpp"
#include "util/atomic.hpp"
#include "util/scratch.hpp"
#include "util/text.hpp"

namespace sorvik::cli {

namespace fs = std::filesystem;

namespace {

// Trimming comes first, so that the dots are at the front when they are removed: " .PDF " becomes
// "pdf".
std::string normalised_word(std::string_view text) {
    std::string_view word = base::trim_unicode_space(text);
    while (word.starts_with('.')) word.remove_prefix(1);
    return util::lowercase(word);
}

void print(std::string_view text) { write_out(outside_text(Stream::Out, text, util::Controls::KeepLines)); }

// The exporter writes to a path, not to a stream, so the text makes a detour through a file that
// is read back and printed.
Status export_to_stdout(const meeting::MeetingEntry& m, const export_::ExportTarget& target,
                        export_::ExportFormat format) {
    // A folder of our own, so nobody else can have placed a file or a link under the name.
    auto folder = SORVIK_TRY(util::ScratchFolder::unique("sorvik-export-"));
    const fs::path file = folder.path() / fmt::format("sorvik-export-{}", ::getpid());
    SORVIK_TRY_VOID(export_::export_(m, target, format, file));
    print(SORVIK_TRY(util::read_file(file)));
    return {};
}

}  // namespace

std::optional<export_::ExportFormat> parse_export_format(std::string_view text) {
    using F = export_::ExportFormat;
    const std::string word = normalised_word(text);
    if (word == "md" || word == "markdown") return F::Markdown;
    if (word == "txt" || word == "text") return F::Text;
    if (word == "docx" || word == "word") return F::Word;
    if (word == "pdf") return F::Pdf;
    if (word == "htm" || word == "html") return F::Html;
    if (word == "srt") return F::Srt;
    if (word == "vtt" || word == "webvtt") return F::WebVtt;
    if (word == "json") return F::Json;
    return std::nullopt;
}

std::optional<AudioFormat> parse_audio_format(std::string_view text) {
    const std::string word = normalised_word(text);
    if (word == "wav" || word == "wave") return AudioFormat::Wav;
    if (word == "m4a" || word == "aac") return AudioFormat::M4a;
    return std::nullopt;
}

// Takes the parsed result along with the original text, so the message quotes what the user typed
// rather than the normalised word.
Result<export_::ExportFormat> export_format_or_error(std::optional<export_::ExportFormat> format, std::string_view text) {
    if (format) return *format;
    return fail_fmt("unknown format '{}' (md, txt, docx, pdf, html, srt, vtt, json)", text);
}

Result<AudioFormat> audio_format_or_error(std::optional<AudioFormat> format, std::string_view text) {
    if (format) return *format;
    return fail_fmt("unknown audio format '{}' (m4a, wav)", text);
}

namespace detail {

Status run_export(const cmd::Export& c) {
    auto config = SORVIK_TRY(config::load());
    auto m = SORVIK_TRY(meeting::resolve(config, c.meeting));

    // This test comes before the "notes" shorthand below, so `--what audio --format notes` is
    // refused as an unknown audio format.
    if (c.what == "audio" || c.what == "tracks") {
        // The grammar's default "md" means no audio format was asked for.
        AudioFormat audio_format = AudioFormat::M4a;
        if (c.format != "md") audio_format = SORVIK_TRY(audio_format_or_error(parse_audio_format(c.format), c.format));
        const bool m4a = audio_format == AudioFormat::M4a;
        if (c.what == "audio") {
            // Without an output path the generated name is relative, so the file lands in the
            // current directory.
            const fs::path destination = c.output ? *c.output : fs::path(export_::audio_file_name(m, std::nullopt, m4a));
            SORVIK_TRY_VOID(export_::export_meeting_audio(m, m4a, destination));
            print(fmt::format("wrote {}\n", base::display(destination)));
            return {};
        }
        // For tracks the output path names a folder, because one export can write several files;
        // it is created along with missing parents.
        const fs::path folder = c.output ? *c.output : fs::path(".");
        std::error_code ec;
        fs::create_directories(folder, ec);
        if (ec) return fail(ErrorChain::os(ec).context(fmt::format("creating {}", base::display(folder))));
        const auto written = SORVIK_TRY(export_::export_tracks(m, m4a, folder));
        std::string lines;
        for (const auto& path : written) lines += fmt::format("wrote {}\n", base::display(path));
        print(lines);
        return {};
    }

    std::string format_word = c.format;
    std::string what = c.what;
    // `--format notes` is a shorthand that selects the content as well as the format: it becomes
    // Markdown of the notes and overrides whatever `--what` said.
    if (format_word == "notes") {
        format_word = "md";
        what = "notes";
    }
    const auto format = SORVIK_TRY(export_format_or_error(parse_export_format(format_word), format_word));
    // A word other than "transcript" and "notes" is taken as a document's id, so "minutes" selects
    // the document with that id.
    const export_::ExportTarget target = what == "transcript" ? export_::ExportTarget::transcript()
                                         : what == "notes"    ? export_::ExportTarget::notes()
                                                              : export_::ExportTarget::document_with_id(what);
    if (c.output) {
        SORVIK_TRY_VOID(export_::export_(m, target, format, *c.output));
        print(fmt::format("wrote {}\n", base::display(*c.output)));
        return {};
    }
    // Word and PDF are binary formats that make no sense as terminal text, so without an output
    // path they are still written to a file.
    if (format == export_::ExportFormat::Word || format == export_::ExportFormat::Pdf) {
        const fs::path name = export_::export_file_name(m, target, format, config.notes);
        SORVIK_TRY_VOID(export_::export_(m, target, format, name));
        print(fmt::format("wrote {}\n", base::display(name)));
        return {};
    }
    return export_to_stdout(m, target, format);
}

}  // namespace detail

}  // namespace sorvik::cli
