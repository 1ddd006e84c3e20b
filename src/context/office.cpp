/*
 * Opens office packages, reads the parts a format needs and joins their text into one string. The
 * readers share a path: `open_package` gives the archive, `read_part` gives decoded XML, and a
 * walk or `slide_text` turns that into text. Presentations first settle the slide order, then look
 * up the notes of each slide. An absent part and a part over a limit stay distinct throughout:
 * callers can skip the first, while the second ends the whole read.
 */
#include "context/office.hpp"

#include <algorithm>

#include "base/utf8.hpp"
#include "context/text.hpp"
#include "context/xml.hpp"
#include "winsys/process.hpp"

namespace sorvik::context::office {

namespace {

ErrorChain limit_error(const PartRead& read) { return ErrorChain::msg(read.message); }

// A name without a slash falls back to the usual slide folder, so relationship paths can still be
// built from it.
std::string folder_of(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string("ppt/slides") : std::string(path.substr(0, slash));
}

std::string file_of(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// The slides named by "ppt/presentation.xml" in its order, when it and its relationships exist.
Result<std::vector<std::string>> presentation_order(Package& package) {
    std::vector<std::string> order;
    auto presentation = SORVIK_TRY(read_part(package, "ppt/presentation.xml"));
    auto rels_text = SORVIK_TRY(read_part(package, "ppt/_rels/presentation.xml.rels"));
    // An empty order is not a failure: `presentation_text` then falls back to the slide files
    // found in the archive.
    if (!presentation || !rels_text) return order;
    const Relationships rels = read_relationships(*rels_text);
    xml::Reader reader(*presentation);
    // Malformed XML just ends the loop, and the slides found before the error are kept.
    for (xml::Event e = reader.next(); e.kind != xml::EventKind::Eof && e.kind != xml::EventKind::Error; e = reader.next()) {
        if ((e.kind != xml::EventKind::Start && e.kind != xml::EventKind::Empty) || xml::local_name(e.name) != "sldId") continue;
        for (const auto& a : xml::attributes(e.attributes)) {
            // A slide entry has two ids, as in `id="256" r:id="rId2"`. The colon picks the
            // relationship id whatever its prefix is, and passes over the plain number.
            if (a.key.size() < 3 || !a.key.ends_with(":id")) continue;
            const auto rel = rels.find(text::normalize(a.raw_value));
            if (rel != rels.end()) {
                // Targets are relative to the folder of the presentation part: "slides/slide3.xml"
                // becomes "ppt/slides/slide3.xml". Entries pointing to a part the package lacks
                // are dropped and so take no slide number.
                std::string path = resolve_target("ppt", rel->second.target);
                if (package.has(path)) order.push_back(std::move(path));
            }
            break;  // only the first such attribute is the relationship id
        }
    }
    return order;
}

// The notes page of a slide: named by the slide's relationships, else by its own number.
Result<std::optional<std::string>> notes_path(Package& package, const std::string& slide) {
    const std::string folder = folder_of(slide);
    // For "ppt/slides/slide2.xml" this is "ppt/slides/_rels/slide2.xml.rels". A target of
    // "../notesSlides/notesSlide2.xml" in it then resolves to "ppt/notesSlides/notesSlide2.xml".
    const std::string rels_name = folder + "/_rels/" + file_of(slide) + ".rels";
    if (auto rels = SORVIK_TRY(read_part(package, rels_name))) {
        for (const auto& [id, rel] : read_relationships(*rels)) {
            if (rel.kind == "notesSlide") return std::optional<std::string>(resolve_target(folder, rel.target));
        }
    }
    // This path is a guess from the file name and may not exist; the caller reads it with
    // `read_part` and writes no notes when it is absent.
    if (auto n = slide_number(slide)) return std::optional<std::string>("ppt/notesSlides/notesSlide" + std::to_string(*n) + ".xml");
    return std::optional<std::string>();
}

}  // namespace

Result<Package> open_package(const std::filesystem::path& path, const PackageLimits& limits) {
    Package::OpenFailure failure = Package::OpenFailure::None;
    std::string message;
    auto package = Package::open_file(path, failure, message, limits);
    if (package) return std::move(*package);
    // The two kinds of failure stay apart so that a file the system would not open is not reported
    // as a damaged archive.
    if (failure == Package::OpenFailure::File) {
        return fail(ErrorChain::msg(message, ErrorKind::Os).context(fmt::format("opening {}", base::display(path))));
    }
    return fail(ErrorChain::msg(message, ErrorKind::Zip)
                    .context(fmt::format("{} is not a valid Office/OpenDocument file (bad zip)", base::display(path))));
}

Result<std::optional<std::string>> read_part(Package& package, std::string_view name, bool* cut) {
    PartRead read = package.read(name);
    // Set before the status is looked at, so the caller's flag has a value on each of the outcomes
    // below.
    if (cut) *cut = read.cut;
    switch (read.status) {
        case PartRead::Status::Ok: return std::optional<std::string>(text::decode_bytes(read.bytes));
        case PartRead::Status::Absent: return std::optional<std::string>();
        case PartRead::Status::OverLimit: break;
    }
    return fail(limit_error(read));
}

Result<std::string> docx_text(std::string_view xml) {
    Walk walk = walk_word_part(xml);
    if (walk.error) return fail_fmt("bad document XML: {}", *walk.error);
    return std::move(walk.text);
}

Result<std::string> word_text(const std::filesystem::path& path) {
    Package package = SORVIK_TRY(open_package(path));
    auto document = SORVIK_TRY(read_part(package, "word/document.xml"));
    if (!document) return fail_msg("word/document.xml missing");
    std::string text = SORVIK_TRY(docx_text(*document));
    constexpr std::pair<std::string_view, std::string_view> kSections[]{
        {"word/footnotes.xml", "Footnotes"}, {"word/endnotes.xml", "Endnotes"}, {"word/comments.xml", "Comments"}};
    for (const auto& [part, title] : kSections) {
        // An absent side part is skipped, but one over a package limit fails the document, because
        // the limits guard the package as a whole.
        auto xml = SORVIK_TRY(read_part(package, part));
        if (!xml) continue;
        const Walk walk = walk_word_part(*xml);
        if (walk.error) continue;  // a damaged side part must not cost the document
        const std::string_view trimmed = base::trim_unicode_space(walk.text);
        if (trimmed.empty()) continue;
        text += fmt::format("\n\n## {}\n{}", title, trimmed);
    }
    return text;
}

Result<std::string> presentation_text(const std::filesystem::path& path) {
    Package package = SORVIK_TRY(open_package(path));
    std::vector<std::string> slides = SORVIK_TRY(presentation_order(package));
    if (slides.empty()) {
        auto entries = pptx_slide_entries(package.names());
        // Pairs sort by number first, so slide2 comes before slide10, which sorting by name would
        // reverse. Archive order says nothing about slide order.
        std::sort(entries.begin(), entries.end());
        for (auto& [n, name] : entries) slides.push_back(std::move(name));
    }
    if (slides.empty()) return fail_msg("no slides found");
    std::string out;
    for (std::size_t k = 0; k < slides.size(); ++k) {
        auto xml = SORVIK_TRY(read_part(package, slides[k]));
        // A slide that cannot be read still uses up its number: if the second of three is absent,
        // the headings are Slide 1 and Slide 3, in step with the presentation.
        if (!xml) continue;
        const SlideText slide = slide_text(*xml);
        out += fmt::format("## Slide {}", k + 1);
        if (!slide.title.empty()) out += ": " + slide.title;
        out += '\n';
        if (!slide.body.empty()) out += slide.body + '\n';
        if (auto notes = SORVIK_TRY(notes_path(package, slides[k]))) {
            if (auto notes_xml = SORVIK_TRY(read_part(package, *notes))) {
                const SlideText page = slide_text(*notes_xml);
                // Only the body of a notes page is used; its title, if it has one, is left out.
                if (!page.body.empty()) out += "Speaker notes: " + page.body + '\n';
            }
        }
        out += '\n';
    }
    return out;
}

Result<std::string> odf_text(const std::filesystem::path& path, bool presentation) {
    Package package = SORVIK_TRY(open_package(path));
    auto content = SORVIK_TRY(read_part(package, "content.xml"));
    if (!content) return fail_msg("content.xml missing");
    Walk walk = walk_odf_content(*content, presentation);
    if (walk.error) return fail_fmt("bad content.xml: {}", *walk.error);
    return std::move(walk.text);
}

Unsupported unsupported(const std::filesystem::path& path, std::string_view extension) {
    if (extension == "doc") {
        if (const auto program = winsys::locate_program("textutil")) {
            // An absolute path can never be read as an option.
            std::error_code ec;
            std::filesystem::path file = std::filesystem::absolute(path, ec);
            if (ec) file = path;
            winsys::Command command{*program, {"-convert", "txt", "-stdout", file.string()}};
            auto run = winsys::run_with_timeout(command, std::nullopt, winsys::Seconds(60));
            // The converter's output counts only when the run succeeded and printed more than
            // white space. Otherwise control falls to the remark below, so the user learns how to
            // convert the file.
            if (run && run->success && !base::trim_unicode_space(run->stdout).empty()) return {std::move(run->stdout), std::nullopt};
        }
        return {{}, "legacy Word .doc is not supported here: save it as .docx or PDF"};
    }
    if (extension == "ppt") return {{}, "legacy PowerPoint .ppt is not supported: save it as .pptx or PDF"};
    if (extension == "pages" || extension == "key" || extension == "numbers") {
        return {{}, "Apple iWork files are not supported: export to PDF, DOCX, PPTX or XLSX"};
    }
    return {{}, "unsupported format"};
}

}  // namespace sorvik::context::office
