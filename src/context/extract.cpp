/*
 * Turns attached files into records of text, images and remarks, and keeps them within per-file
 * and per-run limits. `extract_all` calls `extract_file` for each path, which picks a kind by
 * extension or content, lets `read_by_kind` fill the record, then tidies and cuts the text.
 * Remarks gather in a list along the way and are joined into the record's note at the end. The
 * run's budgets are applied afterwards, in input order, so earlier files can use up what later
 * ones would need. A failed file still yields a record.
 */
#include "context/extract.hpp"

#include <algorithm>
#include <array>
#include <fstream>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "base/utf8.hpp"
#include "context/image.hpp"
#include "context/media.hpp"
#include "context/office.hpp"
#include "context/pdf.hpp"
#include "context/sheet.hpp"
#include "context/text.hpp"
#include "context/text_file.hpp"
#include "util/log.hpp"
#include "util/atomic.hpp"

namespace sorvik::context {

std::string_view to_text(ContextFileKind kind) {
    // Indexed by the enumerator's value, so the names must stand in the order of `ContextFileKind`
    // and a new kind needs an entry at the same place.
    static constexpr std::array<std::string_view, 10> kNames = {"Text",        "Markdown", "Pdf",   "Word",  "Slides",
                                                                "Spreadsheet", "Image",    "Video", "Audio", "Other"};
    return kNames[static_cast<std::size_t>(kind)];
}

}  // namespace sorvik::context

namespace sorvik::context::extract {
namespace {

constexpr std::string_view kLogSource = "sorvik::context::extract";
// The sample may end in the middle of a multi-byte character, which `looks_like_text` allows for.
constexpr std::size_t kSniffBytes = 8192;
// These two limits are only quoted in the remark about a cut spreadsheet. The cutting itself
// happens in `spreadsheet_text`, so the numbers have to agree with the ones used there.
constexpr int kSheetRowLimit = 2000;
constexpr int kSheetColumnLimit = 50;

struct KindExtensions {
    ContextFileKind kind;
    std::initializer_list<std::string_view> extensions;
};

// Searched from top to bottom by `file_kind`, and the first list holding the extension wins.
// Entries must be lower case and without the dot, the form `lower_extension` returns. An extension
// added under Word, Slides or Spreadsheet also needs a look at the branches in `read_by_kind`.
const std::array<KindExtensions, 7>& kind_table() {
    static const std::array<KindExtensions, 7> table{{
        {ContextFileKind::Markdown, {"md", "mdx", "markdown"}},
        {ContextFileKind::Pdf, {"pdf"}},
        {ContextFileKind::Word, {"doc", "odt", "rtf", "docx", "docm", "dotx", "pages"}},
        {ContextFileKind::Slides, {"ppt", "odp", "key", "pptx", "pptm", "ppsx", "potx"}},
        {ContextFileKind::Spreadsheet, {"xls", "xla", "ods", "csv", "tsv", "xlsx", "xlsm", "xlsb", "xlam", "numbers"}},
        {ContextFileKind::Image, {"png", "jpg", "gif", "bmp", "tif", "jpeg", "webp", "heic", "heif", "tiff", "avif"}},
        {ContextFileKind::Video, {"mp4", "mov", "mkv", "avi", "m4v", "wmv", "flv", "mpg", "3gp", "webm", "mpeg"}},
    }};
    return table;
}

constexpr std::array<std::string_view, 13> kAudioExtensions = {"mp3", "m4a", "wav", "ogg",  "oga",  "aac", "wma",
                                                               "aif", "caf", "amr", "flac", "opus", "aiff"};

// The array size must equal the number of entries. A larger one would leave empty strings at the
// end, and these would match every file without an extension and keep it from being sniffed.
constexpr std::array<std::string_view, 98> kTextExtensions = {
    "txt",  "text",    "log",    "json",  "jsonl", "ndjson", "yaml",   "yml",  "toml",  "ini",   "cfg",   "conf",
    "env",  "srt",     "vtt",    "html",  "htm",   "xhtml",  "xml",    "tex",  "org",   "rst",   "adoc",  "asciidoc",
    "eml",  "ics",     "vcf",    "ipynb", "sql",   "graphql", "proto", "diff", "patch", "rs",    "py",    "js",
    "mjs",  "cjs",     "ts",     "tsx",   "jsx",   "go",     "java",   "kt",   "kts",   "swift", "c",     "h",
    "cc",   "cpp",     "cxx",    "hpp",   "hh",    "m",      "mm",     "cs",   "fs",    "rb",    "php",   "pl",
    "pm",   "lua",     "r",      "jl",    "scala", "clj",    "ex",     "exs",  "erl",   "hs",    "ml",    "dart",
    "vue",  "svelte",  "css",    "scss",  "sass",  "less",   "sh",     "bash", "zsh",   "fish",  "ps1",   "bat",
    "cmd",  "gradle",  "cmake",  "mk",    "dockerfile", "tf", "hcl",   "nix",  "zig",   "v",     "sv",    "vhd",
    "asm",  "s"};

template <class List>
bool contains(const List& list, std::string_view value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// Steps through the text with the same decoder as `truncate_chars`, so a count made here and a
// limit applied there mean the same characters.
std::size_t char_count(std::string_view text) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < text.size(); i += base::decode_utf8(text, i).length) ++n;
    return n;
}

// The extension with its ASCII letters lower-cased; empty when the name has no dot past its
// first character, ends in a dot, or the extension is not valid text.
std::string lower_extension(const std::filesystem::path& path) {
    const std::string name = path.filename().string();
    if (name.empty() || name == "..") return {};
    // The last dot counts, so "a.tar.gz" gives "gz". A name such as ".bashrc" has its only dot in
    // front and counts as having no extension.
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return {};
    std::string ext = name.substr(dot + 1);
    if (ext.empty() || !base::is_valid_utf8(ext)) return {};
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return ext;
}

// Whether `sample` is UTF-8 text, allowing a multi-byte character cut off at its end.
bool looks_like_text(std::string_view sample) {
    for (std::size_t i = 0; i < sample.size();) {
        const base::Utf8Char c = base::decode_utf8(sample, i);
        if (!c.valid) {
            const auto lead = static_cast<unsigned char>(sample[i]);
            // An invalid sequence is forgiven only if it reaches the end of the sample and starts
            // with a byte that can lead a multi-byte character. A final lone 0xC3 passes, while a
            // final 0x80 or 0xFF does not.
            return i + c.length >= sample.size() && lead >= 0xC2 && lead <= 0xF4;
        }
        i += c.length;
    }
    return true;
}

ContextFileKind sniff(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return ContextFileKind::Other;
    std::string sample(kSniffBytes, '\0');
    in.read(sample.data(), static_cast<std::streamsize>(sample.size()));
    // A file shorter than the buffer ends the read early, so the sample is cut to the bytes that
    // really arrived. Otherwise the zero padding would make every short file look binary.
    sample.resize(static_cast<std::size_t>(in.gcount()));
    // A zero byte is valid UTF-8, so `looks_like_text` would accept it; it has to be ruled out
    // here.
    if (sample.empty() || sample.find('\0') != std::string::npos) return ContextFileKind::Other;
    return looks_like_text(sample) ? ContextFileKind::Text : ContextFileKind::Other;
}

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += sep;
        out += parts[i];
    }
    return out;
}

// Relies on the enumerators from Text to Slides coming first. A kind inserted among them would
// count as text-bearing too.
bool text_bearing(ContextFileKind kind) { return static_cast<int>(kind) <= static_cast<int>(ContextFileKind::Slides); }

bool blank(std::string_view text) { return base::trim_unicode_space(text).empty(); }

void take_remark(std::vector<std::string>& remarks, std::optional<std::string> remark) {
    if (remark) remarks.push_back(std::move(*remark));
}

// Step 5 of a file's extraction: the reader of its kind fills `doc` and `remarks`.
Status read_by_kind(ContextDocument& doc, const std::string& ext, const std::filesystem::path& work_folder,
                    const config::ContextConfig& settings, const MediaTranscriber& transcriber,
                    std::vector<std::string>& remarks) {
    // Stores the text of a reader that returns nothing else, or passes its failure on and leaves
    // `doc.text` as it was.
    auto take_text = [&](Result<std::string> text) -> Status {
        if (!text) return fail(std::move(text.error()));
        doc.text = std::move(*text);
        return {};
    };
    // For formats that are recognised by extension but have no reader here. The call counts as a
    // success, with whatever text and remark `office::unsupported` supplies.
    auto take_unsupported = [&] {
        office::Unsupported u = office::unsupported(doc.path, ext);
        doc.text = std::move(u.text);
        take_remark(remarks, std::move(u.remark));
    };
    const std::filesystem::path& path = doc.path;
    switch (doc.kind) {
        case ContextFileKind::Text:
        case ContextFileKind::Markdown:
            return take_text(text::read_text(path, ext));
        case ContextFileKind::Pdf: {
            Result<office::PdfText> pdf = office::pdf_text(path);
            if (!pdf) return fail(std::move(pdf.error()));
            doc.text = std::move(pdf->text);
            take_remark(remarks, std::move(pdf->remark));
            return {};
        }
        case ContextFileKind::Word:
            if (ext == "odt") return take_text(office::odf_text(path, false));
            if (ext == "rtf") return take_text(text::read_text(path, "rtf"));
            if (ext == "docx" || ext == "docm" || ext == "dotx") return take_text(office::word_text(path));
            // Reached by the remaining Word extensions, "doc" and "pages".
            take_unsupported();
            return {};
        case ContextFileKind::Slides:
            if (ext == "odp") return take_text(office::odf_text(path, true));
            if (ext == "pptx" || ext == "pptm" || ext == "ppsx" || ext == "potx")
                return take_text(office::presentation_text(path));
            // Reached by "ppt" and "key".
            take_unsupported();
            return {};
        case ContextFileKind::Spreadsheet: {
            // Delimited files are read as plain text, so the sheet limits and their remark do not
            // apply to them.
            if (ext == "csv" || ext == "tsv") return take_text(text::read_text(path, ext));
            if (ext == "numbers") {
                take_unsupported();
                return {};
            }
            Result<SpreadsheetText> sheet = spreadsheet_text(path);
            if (!sheet) return fail(std::move(sheet.error()));
            doc.text = std::move(sheet->text);
            if (sheet->cut) {
                // The reader has already cut the sheets, so the flag is set here, independently of
                // the character limits applied later.
                doc.truncated = true;
                remarks.push_back(fmt::format(
                    "large spreadsheet: only the first {} rows / {} columns of each sheet are included", kSheetRowLimit,
                    kSheetColumnLimit));
            }
            return {};
        }
        case ContextFileKind::Image: {
            Result<std::filesystem::path> image = media::prepare_image(path, work_folder);
            if (!image) return fail(std::move(image.error()));
            doc.images.push_back(std::move(*image));
            return {};
        }
        case ContextFileKind::Video: {
            // Returns no failure to pass on; what there is to report arrives as notes and becomes
            // remarks.
            media::VideoExtract video = media::extract_video(path, work_folder, settings, transcriber);
            doc.text = std::move(video.text);
            doc.images = std::move(video.images);
            for (std::string& note : video.notes) remarks.push_back(std::move(note));
            return {};
        }
        case ContextFileKind::Audio:
            doc.text = media::transcribe_media(path, settings.transcribe_media, transcriber, remarks);
            return {};
        case ContextFileKind::Other:
            // An unknown type is a success without text, so the file stays listed with the reason
            // in its note.
            remarks.push_back(ext.empty() ? std::string("unsupported file type")
                                          : fmt::format("unsupported file type (.{})", ext));
            return {};
    }
    return {};
}

}  // namespace

bool truncate_chars(std::string& text, std::size_t limit) {
    // Byte offsets of the cut point and of the last line feed before it, counting characters.
    std::size_t chars = 0, cut = 0, last_feed = std::string::npos, feed_chars = 0;
    // Moves `cut` forward one whole character at a time, so the cut never splits a multi-byte
    // sequence that decodes as valid.
    while (cut < text.size() && chars < limit) {
        if (text[cut] == '\n') {
            last_feed = cut;
            feed_chars = chars;
        }
        cut += base::decode_utf8(text, cut).length;
        ++chars;
    }
    // The end was reached within the limit, so a text of exactly `limit` characters stays
    // untouched and gets no marker.
    if (cut >= text.size()) return false;
    // With a limit of 100 the window is 2: a line feed with 98 characters before it becomes the
    // cut point, but one with 97 before it is too far back and the cut stays at 100.
    const std::size_t window = std::max<std::size_t>(limit / 50, 1);
    if (last_feed != std::string::npos && chars - feed_chars <= window) cut = last_feed;
    // The line feed at the cut point is dropped too; the marker brings its own. The marker is
    // added on top of the limit.
    text.resize(cut);
    text += kTruncationMarker;
    return true;
}

std::string display_name(const std::filesystem::path& path) {
    const std::filesystem::path name = path.filename();
    if (name.empty() || name == "..") return base::display(path);
    return base::utf8_lossy(name.string());
}

ContextFileKind file_kind(const std::filesystem::path& path) {
    const std::string ext = lower_extension(path);
    for (const KindExtensions& entry : kind_table())
        if (contains(entry.extensions, ext)) return entry.kind;
    if (contains(kAudioExtensions, ext)) return ContextFileKind::Audio;
    if (contains(kTextExtensions, ext)) return ContextFileKind::Text;
    // Only an extension missing from all the lists leads to opening the file. For known ones the
    // content is not looked at, so the kind can be told even if the file is missing.
    return sniff(path);
}

Result<ContextDocument> extract_file(const std::filesystem::path& path, const std::filesystem::path& work_folder,
                                     const config::ContextConfig& settings, const MediaTranscriber& transcriber) {
    std::error_code ec;
    // With an error code this call does not throw. A status that could not be determined counts as
    // not existing in the test below.
    const std::filesystem::file_status status = std::filesystem::status(path, ec);
    if (!std::filesystem::exists(status)) return fail_fmt("file not found: {}", base::display(path));
    if (std::filesystem::is_directory(status)) return fail_fmt("{} is a folder, not a file", base::display(path));

    ContextDocument doc;
    doc.path = path;
    doc.name = display_name(path);
    doc.kind = file_kind(path);
    const std::string ext = lower_extension(path);
    std::vector<std::string> remarks;
    SORVIK_TRY_VOID(read_by_kind(doc, ext, work_folder, settings, transcriber, remarks));

    // Tidying comes before the blank test and the cut, so both judge the text that is handed on.
    doc.text = text::tidy(doc.text);
    // An earlier remark, such as one for an unsupported format, already explains the missing text,
    // so this one is added only when there is none.
    if (text_bearing(doc.kind) && blank(doc.text) && remarks.empty()) remarks.emplace_back("no text found");
    if (truncate_chars(doc.text, settings.max_chars_per_file)) {
        doc.truncated = true;
        remarks.push_back(fmt::format("truncated to {} characters", settings.max_chars_per_file));
    }
    if (!remarks.empty()) doc.note = join(remarks, "; ");
    return doc;
}

std::vector<ContextDocument> extract_all(const std::vector<std::filesystem::path>& files,
                                         const std::filesystem::path& work_folder,
                                         const config::ContextConfig& settings, const MediaTranscriber& transcriber) {
    (void)util::create_private_folders(work_folder);  // a failure shows where a file needs the folder
    // Both totals run across the whole list and make the order of `files` matter.
    std::size_t chars_used = 0;
    std::size_t images_used = 0;
    std::vector<ContextDocument> out;
    out.reserve(files.size());
    for (const std::filesystem::path& path : files) {
        Result<ContextDocument> extracted = extract_file(path, work_folder, settings, transcriber);
        ContextDocument doc;
        if (extracted) {
            doc = std::move(*extracted);
        } else {
            const std::string reason = extracted.error().full();
            util::log::get(kLogSource)->warn("context: {}: {}", base::display(path), reason);
            // Rebuilds the identifying fields, since the failed call returned no record. The
            // result thus keeps one entry per input path, in the same position.
            doc.path = path;
            doc.name = display_name(path);
            doc.kind = file_kind(path);
            doc.note = "could not read: " + reason;
        }

        std::vector<std::string> remarks;
        // The total can pass the maximum because the marker is counted as well. With a maximum of
        // 1000, a first file of 1500 characters is cut to at most 1000 plus 20 for the marker, so
        // up to 1020 are used. The comparison then gives a budget of 0 instead of letting the
        // unsigned subtraction wrap round.
        const std::size_t budget = settings.max_total_chars > chars_used ? settings.max_total_chars - chars_used : 0;
        if (char_count(doc.text) > budget) {
            if (budget > 0) {
                truncate_chars(doc.text, budget);
                remarks.push_back(fmt::format("truncated to {} characters (total context budget)", budget));
            } else {
                // Cutting to 0 characters would leave the marker standing alone, so the text is
                // cleared instead. A file without text does not get here, since 0 is not above a
                // budget of 0.
                doc.text.clear();
                remarks.emplace_back("text omitted: total context budget used up");
            }
            doc.truncated = true;
        }
        // Counted after the cut, so only what is handed on uses up the budget.
        chars_used += char_count(doc.text);

        const std::size_t image_budget = settings.max_images > images_used ? settings.max_images - images_used : 0;
        if (doc.images.size() > image_budget) {
            remarks.push_back(fmt::format("{} image(s) omitted (image limit {})", doc.images.size() - image_budget,
                                          settings.max_images));
            // Keeps the first images of the file. With a maximum of 4 and 3 already used, a file
            // with 3 images keeps one and its remark says that 2 were omitted.
            doc.images.resize(image_budget);
        }
        images_used += doc.images.size();

        if (!remarks.empty()) {
            // The note from `extract_file` goes first, so remarks read in the order in which the
            // limits were applied. Without new remarks it stays as it is.
            if (doc.note) remarks.insert(remarks.begin(), std::move(*doc.note));
            doc.note = join(remarks, "; ");
        }
        out.push_back(std::move(doc));
    }
    return out;
}

}  // namespace sorvik::context::extract
