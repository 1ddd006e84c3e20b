// The feed's records read in one pass over the text, versions, and the selection of an offer.
#include "update/update.hpp"

#include <algorithm>
#include <charconv>
#include <type_traits>

#include <fmt/format.h>

#include "base/utf8.hpp"
#include "util/json_record.hpp"

namespace sorvik::update {

namespace {

// Turns feed text into a Feed, then works out what that feed offers a given version. Reading is
// driven by types: each for_each_field table hands its members to a visitor, and the FeedReader
// overload matching a member's type parses it, going back through read for nested records.
// Selection works on the finished Feed alone and ranks version texts by their parsed number lists,
// so the functions share no state and the feed need not be sorted.
template <class T>
struct RecordName;
template <> struct RecordName<Feed> { static constexpr std::string_view value = "Feed"; };
template <> struct RecordName<Download> { static constexpr std::string_view value = "Download"; };
template <> struct RecordName<Release> { static constexpr std::string_view value = "Release"; };

}  // namespace

// The feed's records, each key once in declared order (the order of the array form); the reader
// walks these tables.
template <class Self, class V>
    requires std::is_same_v<std::remove_const_t<Self>, Feed>
void for_each_field(Self& f, V&& v) {
    v("latest", f.latest, util::FieldOpts{});
    v("releases", f.releases, util::FieldOpts{});
}

template <class Self, class V>
    requires std::is_same_v<std::remove_const_t<Self>, Download>
void for_each_field(Self& d, V&& v) {
    v("version", d.version, util::kRequired);
    v("url", d.url, util::kRequired);
    v("sha256", d.sha256, util::kRequired);
    v("size", d.size, util::FieldOpts{.width = "u64"});
}

template <class Self, class V>
    requires std::is_same_v<std::remove_const_t<Self>, Release>
void for_each_field(Self& r, V&& v) {
    v("version", r.version, util::kRequired);
    v("date", r.date, util::FieldOpts{});
    v("notes", r.notes, util::FieldOpts{});
}

namespace {

// Overload resolution on the member's type picks the parser, so a record member of a new type
// needs its own field overload here. Maps and lists pass a callback that parses one element.
class FeedReader : public util::JsonRecordReader<FeedReader> {
public:
    using JsonRecordReader::JsonRecordReader;

    template <class T>
    Status read(T& record) {
        return util::read_fields(*this, RecordName<T>::value, record);
    }

    Status field(std::string& out, const util::FieldOpts&) { return text(out); }
    Status field(std::uint64_t& out, const util::FieldOpts& opts) { return unsigned_int(out, opts.width); }
    Status field(std::map<std::string, Download>& out, const util::FieldOpts&) {
        return map(out, [](FeedReader& r, Download& d) { return r.read(d); });
    }
    Status field(std::vector<Release>& out, const util::FieldOpts&) {
        return list(out, [](FeedReader& r, Release& e) { return r.read(e); });
    }
    // Note lines per language.
    Status field(std::map<std::string, std::vector<std::string>>& out, const util::FieldOpts&) {
        return map(out, [](FeedReader& r, std::vector<std::string>& lines) {
            return r.list(lines, [](FeedReader& l, std::string& line) { return l.text(line); });
        });
    }
};

// The digit test comes first because from_chars stops quietly at the first other character: "3rc"
// would otherwise read 3 instead of 0. A number too big for 64 bits sets ec and also gives 0;
// "007" gives 7.
std::uint64_t piece_value(std::string_view piece) {
    if (piece.empty() || !std::all_of(piece.begin(), piece.end(), [](char c) { return c >= '0' && c <= '9'; })) return 0;
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    return ec == std::errc{} && end == piece.data() + piece.size() ? value : 0;
}

}  // namespace

Result<Feed> read_feed(std::string_view text) {
    util::JsonPull in(text);
    FeedReader reader(in);
    Feed feed;
    SORVIK_TRY_VOID(reader.read(feed));
    // Reading the record ends with its value, so text after it is noticed only here.
    SORVIK_TRY_VOID(in.finish());
    return feed;
}

std::vector<std::uint64_t> parse_version(std::string_view text) {
    text = base::trim_unicode_space(text);
    while (text.starts_with('v')) text.remove_prefix(1);
    // Cutting before the split keeps suffix dots from adding numbers: "v1.2.3-beta.4" gives 1, 2,
    // 3. With neither sign present, npos keeps the whole text.
    text = text.substr(0, text.find_first_of("-+"));
    std::vector<std::uint64_t> numbers;
    for (;;) {
        const auto dot = text.find('.');
        // Pushing before the test for a further dot is what keeps the list from being empty: ""
        // gives a single 0, and "1." gives 1, 0.
        numbers.push_back(piece_value(text.substr(0, dot)));
        if (dot == std::string_view::npos) return numbers;
        text.remove_prefix(dot + 1);
    }
}

bool is_newer(std::string_view a, std::string_view b) {
    // Lexicographic order already ranks a prefix before the longer list.
    return parse_version(a) > parse_version(b);
}

// Equality is of the number lists, not the texts: "v1.2.3" equals "1.2.3-beta", but "1.2" differs
// from "1.2.0".
bool same_version(std::string_view a, std::string_view b) { return parse_version(a) == parse_version(b); }

bool newest_first(const Release& a, const Release& b) { return is_newer(a.version, b.version); }

UpdateInfo select_update(const Feed& feed, std::string_view running) {
    UpdateInfo info;
    if (const auto it = feed.latest.find(std::string(kPlatformKey));
        it != feed.latest.end() && is_newer(it->second.version, running)) {
        info.available = it->second;
        for (const Release& r : feed.releases) {
            // With 1.0 running and 1.2 offered, entries 1.3, 1.2, 1.1 and 1.0 leave 1.2 and 1.1.
            if (is_newer(r.version, running) && !is_newer(r.version, info.available->version)) info.new_releases.push_back(r);
        }
        std::stable_sort(info.new_releases.begin(), info.new_releases.end(), newest_first);
    }
    // Looked up even when there is no offer, so the running version's entry can still be returned.
    const auto current = std::find_if(feed.releases.begin(), feed.releases.end(),
                                      [&](const Release& r) { return same_version(r.version, running); });
    if (current != feed.releases.end()) info.current_release = *current;
    return info;
}

std::vector<std::string> notes_for_language(const Release& release, std::string_view language) {
    // An empty list under the requested language falls through to "en" just as a missing one does.
    for (const std::string_view code : {language, std::string_view("en")}) {
        const auto it = release.notes.find(std::string(code));
        if (it != release.notes.end() && !it->second.empty()) return it->second;
    }
    return {};
}

}  // namespace sorvik::update
