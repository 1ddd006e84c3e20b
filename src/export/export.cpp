// The single entry point of text exports: which Markdown is exported for a target, and the
// writing of each format.
#include "export/export.hpp"

#include <sys/stat.h>

#include <cerrno>

#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "markdown/markdown.hpp"
#include "render/render.hpp"
#include "templates/templates.hpp"
#include "translate/translate.hpp"
#include "util/atomic.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace sorvik::export_ {

namespace fs = std::filesystem;

namespace {


// The files an export must never replace, whether or not they exist yet.
std::vector<fs::path> own_files(const meeting::MeetingEntry& m) {
    std::vector<fs::path> files = {meeting::meta_path(m),       meeting::lock_path(m), meeting::update_lock_path(m),
                                   meeting::transcript_lock_path(m),
                                   meeting::notes_path(m),      meeting::analysis_path(m),
                                   meeting::transcript_path(m), meeting::transcript_md_path(m),
                                   meeting::raw_transcript_path(m), meeting::voices_path(m)};
    for (auto kind : {model::TrackKind::Mic, model::TrackKind::System, model::TrackKind::Mixed})
        files.push_back(meeting::track_path(m, kind));
    for (auto& [kind, path] : meeting::audio_tracks(m)) files.push_back(path);
    for (auto& [id, path] : meeting::list_documents(m)) files.push_back(path);
    return files;
}

bool inside(const fs::path& folder, const fs::path& path) {
    auto f = folder.begin();
    auto p = path.begin();
    for (; f != folder.end(); ++f, ++p) {
        if (f->empty()) continue;  // a trailing separator
        if (p == path.end() || *f != *p) return false;
    }
    return true;
}

// The settings' notes language; empty when the settings cannot be read. Without a settings file
// the default (as written) applies, and an export does not create the file.
std::string configured_notes_language() {
    std::error_code ec;
    if (!fs::exists(config::path(), ec)) return {};
    auto settings = config::load();
    return settings ? settings->notes.language : std::string();
}

// Exports go where the user asked, with the mode any new file of theirs gets.
Status write_text(const fs::path& output, std::string_view text) {
    // An export killed mid-write left its hidden temporary file beside the output.
    util::remove_stale_temps(output.has_parent_path() ? output.parent_path() : fs::path("."), output);
    return util::write_atomic(output, text, util::kSharedFileMode);
}

}  // namespace

std::string_view extension(ExportFormat format) {
    switch (format) {
        case ExportFormat::Markdown: return "md";
        case ExportFormat::Text: return "txt";
        case ExportFormat::Word: return "docx";
        case ExportFormat::Pdf: return "pdf";
        case ExportFormat::Html: return "html";
        case ExportFormat::Srt: return "srt";
        case ExportFormat::WebVtt: return "vtt";
        case ExportFormat::Json: return "json";
    }
    return "txt";
}

Result<std::string> render_markdown(const meeting::MeetingEntry& m, const ExportTarget& target) {
    switch (target.kind) {
        case ExportTarget::Kind::Notes: {
            auto analysis = SORVIK_TRY(meeting::read_analysis(m));
            // The notes go out in the language the user reads them in, when a translation of the
            // current notes into it is stored; otherwise as written.
            const std::string language = configured_notes_language();
            if (!language.empty() && language != templates::notes_language(m.meta, analysis))
                if (auto translated = translate::load_translated_analysis(m.dir, language))
                    analysis = std::move(*translated);
            // Exported notes carry no context-files section, unlike the meeting's own "notes.md".
            return render::notes_markdown(m, meeting::load_transcript(m).value_or(model::Transcript{}), analysis, {});
        }
        case ExportTarget::Kind::Transcript: {
            const auto transcript = SORVIK_TRY(meeting::load_transcript(m));
            return render::transcript_markdown(m, transcript);
        }
        case ExportTarget::Kind::Document: {
            const auto path = templates::document_path(m.dir, target.document);
            std::error_code ec;
            if (fs::exists(fs::symlink_status(path, ec)) && !templates::is_document_file(path))
                return fail_fmt("{} is not a document of this meeting (a link or not a plain file)", base::display(path));
            auto text = util::read_file(path);
            if (!text)
                return fail(ErrorChain::caused_by(ErrorChain::msg("this document has not been written yet"),
                                                  std::move(text.error())));
            return std::move(*text);
        }
    }
    return fail_msg("unknown export target");
}

Result<std::string> export_json(const meeting::MeetingEntry& m, const ExportTarget& target) {
    // nlohmann::json keeps object members in a sorted map, so every level comes out in
    // ascending byte order of the names.
    nlohmann::json doc;
    switch (target.kind) {
        case ExportTarget::Kind::Notes: {
            doc = nlohmann::json::object();
            doc["meeting"] = SORVIK_TRY(model::serialize_meeting_meta(m.meta));
            auto analysis = meeting::read_analysis(m);
            // A damaged file is said so; only one that is not there yet exports as null.
            if (!analysis && std::filesystem::exists(meeting::analysis_path(m))) return fail(std::move(analysis.error()));
            doc["analysis"] = analysis ? SORVIK_TRY(model::analysis_to_value(*analysis)) : nlohmann::json(nullptr);
            break;
        }
        case ExportTarget::Kind::Transcript: {
            auto transcript = meeting::load_transcript(m);
            if (transcript) {
                doc = model::serialize_transcript(*transcript);
            } else if (std::filesystem::exists(meeting::transcript_path(m)) ||
                       std::filesystem::exists(meeting::raw_transcript_path(m))) {
                return fail(std::move(transcript.error()));
            }
            break;
        }
        case ExportTarget::Kind::Document:
            doc = nlohmann::json::object();
            doc["document"] = target.document;
            doc["markdown"] = SORVIK_TRY(render_markdown(m, target));
            break;
    }
    return util::to_pretty_json(doc);
}

Status check_output_outside_meeting(const meeting::MeetingEntry& m, const fs::path& output) {
    std::error_code ec;
    const fs::path folder = fs::weakly_canonical(fs::absolute(m.dir, ec), ec);
    if (ec) return {};  // the meeting folder is gone: nothing of it can be overwritten
    const fs::path target = fs::weakly_canonical(fs::absolute(output, ec), ec);
    if (!ec && inside(folder, target))
        return fail_fmt("refusing to write {}: it is inside the meeting folder {}", base::display(output),
                        base::display(m.dir));
    // A hard link elsewhere still shares the file's content.
    for (const auto& own : own_files(m)) {
        if (fs::equivalent(own, output, ec) && !ec)
            return fail_fmt("refusing to write {}: it is one of the meeting's own files", base::display(output));
    }
    return {};
}

namespace {

// The file is written where the user pointed; a folder that is not there is the system's error
// ("No such file or directory"), not something to create behind the user's back.
Status check_output_folder(const fs::path& output) {
    fs::path folder = output.parent_path();
    if (folder.empty()) folder = ".";
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) return fail(ErrorChain::os_errno(errno));
    if (!S_ISDIR(st.st_mode)) return fail(ErrorChain::os_errno(ENOTDIR));
    return {};
}

}  // namespace

Status export_(const meeting::MeetingEntry& m, const ExportTarget& target, ExportFormat format,
               const fs::path& output) {
    SORVIK_TRY_VOID(check_output_outside_meeting(m, output));
    SORVIK_TRY_VOID(check_output_folder(output));
    switch (format) {
        case ExportFormat::Markdown: return write_text(output, SORVIK_TRY(render_markdown(m, target)));
        case ExportFormat::Text:
            return write_text(output, markdown::to_plain_text(SORVIK_TRY(render_markdown(m, target))));
        case ExportFormat::Word: {
            auto text = SORVIK_TRY(render_markdown(m, target));
            return write_docx(text, meeting::display_title(m), output);
        }
        case ExportFormat::Pdf: {
            auto text = SORVIK_TRY(render_markdown(m, target));
            return print_pdf(html_page(meeting::display_title(m), text), output);
        }
        case ExportFormat::Html: {
            auto text = SORVIK_TRY(render_markdown(m, target));
            return write_text(output, html_page(meeting::display_title(m), text));
        }
        case ExportFormat::Srt:
        case ExportFormat::WebVtt: {
            const auto transcript = SORVIK_TRY(meeting::load_transcript(m));
            return write_text(output, render::subtitle_cues(m, transcript, format == ExportFormat::WebVtt));
        }
        case ExportFormat::Json: return write_text(output, SORVIK_TRY(export_json(m, target)));
    }
    return fail_msg("unknown export format");
}

}  // namespace sorvik::export_
