// The file names offered for exports: the user's template expanded, then made safe.
#include "export/export.hpp"

#include <array>
#include <ctime>

#include "base/utf8.hpp"
#include "i18n/i18n.hpp"
#include "project/project.hpp"
#include "util/text.hpp"

namespace sorvik::export_ {

namespace {

// Used when the configured template is blank; it gives names such as "2024-03-05 Weekly sync –
// Notes".
constexpr std::string_view kDefaultTemplate = "{date} {title} \u2013 {format}";
constexpr std::string_view kDefaultDateFormat = "%Y-%m-%d";
constexpr std::size_t kMaxNameChars = 80;

// The specifiers every platform's strftime agrees on; anything else falls back to the date.
bool known_specifier(char c) {
    constexpr std::string_view kKnown = "aAbBdeFHIjmMpRSTyYz%";
    return kKnown.find(c) != std::string_view::npos;
}

// Accepts a format only if each % starts a known specifier, with an optional - in between: "%-d"
// passes, "%Q" and "100%" do not. A lone % at the end must fail, since strftime_text would
// otherwise join it with its marker.
bool format_is_known(std::string_view format) {
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') continue;
        if (++i < format.size() && format[i] == '-') ++i;
        if (i >= format.size() || !known_specifier(format[i])) return false;
    }
    return true;
}

// The broken-down time of `start` in its own offset (the zone it was stored with).
std::tm broken_down(const model::DateTime& start) {
    using namespace std::chrono;
    const auto local = floor<seconds>(start.instant) + start.offset;
    const auto day = floor<days>(local);
    const year_month_day ymd{day};
    const hh_mm_ss hms{local - day};
    std::tm tm{};
    // tm counts years from 1900, and months and days of the year from 0: 2024-03-05 gives 124, 2
    // and 64.
    tm.tm_year = static_cast<int>(ymd.year()) - 1900;
    tm.tm_mon = static_cast<int>(static_cast<unsigned>(ymd.month())) - 1;
    tm.tm_mday = static_cast<int>(static_cast<unsigned>(ymd.day()));
    tm.tm_hour = static_cast<int>(hms.hours().count());
    tm.tm_min = static_cast<int>(hms.minutes().count());
    tm.tm_sec = static_cast<int>(hms.seconds().count());
    tm.tm_wday = static_cast<int>(weekday{day}.c_encoding());
    tm.tm_yday = static_cast<int>((day - sys_days{ymd.year() / January / 1}).count());
    // %z is an accepted specifier and prints this offset, so it must be that of the start time,
    // not that of this computer.
    tm.tm_gmtoff = static_cast<long>(start.offset.count());
    return tm;
}

std::string strftime_text(const std::tm& tm, const std::string& format) {
    // strftime's result cannot tell an empty text from one that did not fit: a marker that is
    // always written tells them apart.
    const std::string marked = format + "\x01";
    // "%Y-%m-%d" starts with 64 + 8 * 8 = 128 bytes. Each failed try makes the buffer four times
    // as large; after six tries the result is an empty text.
    std::string out(64 + format.size() * 8, '\0');
    for (int attempt = 0; attempt < 6; ++attempt) {
        const std::size_t n = std::strftime(out.data(), out.size(), marked.c_str(), &tm);
        if (n > 0) {
            out.resize(n - 1);
            return out;
        }
        out.resize(out.size() * 4);
    }
    return {};
}

bool is_name_trim_char(char32_t c) {
    return base::is_unicode_space(c) || c == U'-' || c == U'\u2013' || c == U'\u2014' || c == U'_';
}

// Trims characters matching `drop` from both ends of UTF-8 text.
template <class Pred>
std::string trim_chars(std::string_view s, Pred drop) {
    std::size_t begin = 0;
    while (begin < s.size()) {
        const auto ch = base::decode_utf8(s, begin);
        if (!drop(ch.code)) break;
        begin += ch.length;
    }
    // The text is only decoded forwards, so end moves past each character that is kept and stops
    // after the last one. Text made up of dropped characters leaves end equal to begin and gives
    // an empty string.
    std::size_t end = begin;
    for (std::size_t i = begin; i < s.size();) {
        const auto ch = base::decode_utf8(s, i);
        i += ch.length;
        if (!drop(ch.code)) end = i;
    }
    return std::string(s.substr(begin, end - begin));
}

// Windows opens a device for these stems whatever the extension.
bool reserved_stem(std::string_view name) {
    const std::string stem = util::lowercase(name.substr(0, name.find('.')));
    static constexpr std::array<std::string_view, 4> kPlain = {"con", "prn", "aux", "nul"};
    for (auto r : kPlain)
        if (stem == r) return true;
    // The numbered devices run from com1 to com9 and from lpt1 to lpt9; com0 and com10 are
    // ordinary names.
    return stem.size() == 4 && (stem.starts_with("com") || stem.starts_with("lpt")) && stem[3] >= '1' && stem[3] <= '9';
}

}  // namespace

// Group 1 is the placeholder and group 2 the optional format after the colon, as in
// {date:%d.%m.%Y}. An unknown placeholder does not match and stays in the text as typed. The
// pattern is static because regex iterators keep a pointer to it.
const std::regex& filename_template_regex() {
    static const std::regex kPattern(R"(\{(date|time|title|format|project)(?::([^{}]*))?\})");
    return kPattern;
}

std::string format_start_time(const model::DateTime& start, std::string_view format) {
    const std::string chosen = format.empty() || !format_is_known(format) ? std::string(kDefaultDateFormat)
                                                                           : std::string(format);
    return strftime_text(broken_down(start), chosen);
}

std::string expand_file_name_template(std::string_view file_template, const model::DateTime& start,
                                      std::string_view title, std::string_view word, std::string_view project) {
    const std::string text(base::is_blank(file_template) ? kDefaultTemplate : file_template);
    std::string expanded;
    auto last = text.cbegin();
    // Matches are sought in the template only, so a title that itself contains {date} is inserted
    // as it is.
    for (std::sregex_iterator it(text.begin(), text.end(), filename_template_regex()), end; it != end; ++it) {
        const std::smatch& match = *it;
        expanded.append(last, match[0].first);
        last = match[0].second;
        const std::string name = match[1].str();
        if (name == "date" || name == "time") {
            // These defaults apply when the placeholder has no colon. The time uses a hyphen
            // because sanitize_file_name would turn a colon into an underscore.
            const std::string_view fallback = name == "date" ? "%Y-%m-%d" : "%H-%M";
            expanded += format_start_time(start, match[2].matched ? std::string_view(match[2].str()) : fallback);
        } else if (name == "title") {
            expanded += title;
        } else if (name == "format") {
            expanded += word;
        } else {
            expanded += project;
        }
    }
    expanded.append(last, text.cend());

    // Runs of white space collapse to one space; the ends lose it.
    std::string collapsed;
    bool pending_space = false;
    for (std::size_t i = 0; i < expanded.size();) {
        const auto ch = base::decode_utf8(expanded, i);
        if (base::is_unicode_space(ch.code)) {
            // White space is only noted here and written before the next visible character, so
            // none is left at the start or the end.
            pending_space = !collapsed.empty();
        } else {
            if (pending_space) collapsed += ' ';
            pending_space = false;
            collapsed.append(expanded, i, ch.length);
        }
        i += ch.length;
    }
    // A separator left dangling by an empty placeholder goes too.
    return trim_chars(collapsed, is_name_trim_char);
}

std::string sanitize_file_name(std::string_view text, std::string_view extension) {
    std::string replaced;
    for (std::size_t i = 0; i < text.size();) {
        const auto ch = base::decode_utf8(text, i);
        const char32_t c = ch.code;
        const bool control = c <= 0x1F || (c >= 0x7F && c <= 0x9F);
        // The test against 0x80 comes before the cast: narrowing U+013A to a char would give 0x3A,
        // a colon, and an ordinary letter would be replaced.
        const bool separator = c < 0x80 && std::string_view("\\/:*?\"<>|").find(static_cast<char>(c)) != std::string_view::npos;
        if (control || separator) replaced += '_';
        else if (!ch.valid) base::append_utf8(replaced, U'\uFFFD');
        else replaced.append(text, i, ch.length);
        i += ch.length;
    }
    // Windows ignores dots and spaces at the end of a name. They are removed at the front as well,
    // so a title like ".." becomes empty and takes the fallback below.
    std::string name = trim_chars(trim_chars(replaced, base::is_unicode_space),
                                  [](char32_t c) { return c == U' ' || c == U'.'; });
    // The first 80 characters, counted as Unicode scalar values.
    std::size_t end = 0;
    for (std::size_t count = 0; end < name.size() && count < kMaxNameChars; ++count)
        end += base::decode_utf8(name, end).length;
    name.resize(end);
    if (name.empty()) name = "meeting";
    // Checked last because trimming and cutting can themselves produce a reserved name. The
    // underscore goes before the first dot: "con" becomes "con_" and "aux.notes" becomes
    // "aux_.notes".
    if (reserved_stem(name)) name.insert(name.find('.') == std::string::npos ? name.size() : name.find('.'), "_");
    return name + "." + std::string(extension);
}

std::string export_file_name(const meeting::MeetingEntry& m, const ExportTarget& target, ExportFormat format,
                             const config::NotesConfig& notes) {
    std::string word;
    std::string own_template;
    switch (target.kind) {
        case ExportTarget::Kind::Notes: word = i18n::tr("Notes"); break;
        case ExportTarget::Kind::Transcript: word = i18n::tr("Transcript"); break;
        case ExportTarget::Kind::Document: {
            // The slug itself serves as the word if no template in the settings matches it. The
            // first match supplies both its display name and its own file name template.
            word = target.document;
            for (const auto& t : notes.templates) {
                if (util::slug(t.id) == target.document) {
                    word = t.name;
                    own_template = t.file_name;
                    break;
                }
            }
            break;
        }
    }
    // A blank template of the document type falls back to the general one; if that is blank too,
    // expand_file_name_template uses its default.
    const std::string& file_template = base::is_blank(own_template) ? notes.file_name : own_template;
    std::string project_name;
    if (m.meta.project) {
        // A project that cannot be read only leaves its placeholder empty.
        if (auto p = project::load(*m.meta.project)) project_name = p->name;
    }
    const std::string stem =
        expand_file_name_template(file_template, m.meta.created_at, meeting::display_title(m), word, project_name);
    return sanitize_file_name(stem, extension(format));
}

}  // namespace sorvik::export_
