// The feed's records read in one pass over the text, versions, and the selection of an offer.
#include "update/update.hpp"

#include <algorithm>
#include <array>
#include <bitset>
#include <charconv>
#include <span>

#include <fmt/format.h>

#include "base/utf8.hpp"
#include "util/json.hpp"

namespace sorvik::update {

namespace {

using Json = nlohmann::json;

std::string quote_text(std::string_view s) {
    std::string out = "\"";
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') out += {'\\', ch};
        else if (c == '\n') out += "\\n";
        else if (c < 0x20) out += fmt::format("\\u{:04x}", c);
        else out += ch;
    }
    return out + '"';
}

// What was found where another type was expected, as the messages name it.
std::string describe(const Json& v) {
    switch (v.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::boolean: return fmt::format("boolean `{}`", v.get<bool>());
        case Json::value_t::number_unsigned: return fmt::format("integer `{}`", v.get<std::uint64_t>());
        case Json::value_t::number_integer: return fmt::format("integer `{}`", v.get<std::int64_t>());
        case Json::value_t::number_float: return fmt::format("floating point `{}`", util::format_json_double(v.get<double>()));
        case Json::value_t::string: return "string " + quote_text(v.get_ref<const std::string&>());
        default: return "value";
    }
}

// A record's keys in the order of its array form; the first `required` of them must be there.
struct Shape {
    std::string_view name;
    std::span<const std::string_view> keys;
    std::size_t required = 0;
};

constexpr std::array<std::string_view, 2> kFeedKeys = {"latest", "releases"};
constexpr std::array<std::string_view, 4> kDownloadKeys = {"version", "url", "sha256", "size"};
constexpr std::array<std::string_view, 3> kReleaseKeys = {"version", "date", "notes"};
constexpr Shape kFeedShape{"Feed", kFeedKeys, 0};
constexpr Shape kDownloadShape{"Download", kDownloadKeys, 3};
constexpr Shape kReleaseShape{"Release", kReleaseKeys, 1};

class FeedReader {
public:
    explicit FeedReader(util::JsonPull& in) : in_(in) {}

    Status feed(Feed& out) {
        return record(kFeedShape, [&](std::size_t field) -> Status {
            if (field == 0) {
                return map(out.latest, [&](Download& d) { return download(d); });
            }
            return list(out.releases, [&](Release& r) { return release(r); });
        });
    }

private:
    std::unexpected<ErrorChain> fault(std::string_view what, std::size_t at) { return fail(in_.error_at(what, at)); }
    std::unexpected<ErrorChain> fault_here(std::string_view what) { return fault(what, in_.last()); }

    Status mismatch(std::string_view expected) {
        const char c = in_.peek();
        const auto found = [&](std::string_view what) {
            return fault(fmt::format("invalid type: {}, expected {}", what, expected), in_.offset());
        };
        if (c == '[') return found("sequence");
        if (c == '{') return found("map");
        const Json v = SORVIK_TRY(in_.scalar());
        return fault_here(fmt::format("invalid type: {}, expected {}", describe(v), expected));
    }

    Status text(std::string& out) {
        if (in_.peek() != '"') return mismatch("a string");
        out = SORVIK_TRY(in_.string());
        return {};
    }

    Status u64(std::uint64_t& out) {
        const char c = in_.peek();
        if (c != '-' && (c < '0' || c > '9')) return mismatch("u64");
        const Json n = SORVIK_TRY(in_.scalar());
        if (n.is_number_unsigned()) {
            out = n.get<std::uint64_t>();
            return {};
        }
        if (n.is_number_integer()) return fault_here(fmt::format("invalid value: integer `{}`, expected u64", n.get<std::int64_t>()));
        return fault_here(fmt::format("invalid type: {}, expected u64", describe(n)));
    }

    template <class T, class F>
    Status list(std::vector<T>& out, F&& item) {
        if (in_.peek() != '[') return mismatch("a sequence");
        SORVIK_TRY_VOID(in_.begin_array());
        out.clear();
        while (SORVIK_TRY(in_.next_element())) {
            T value{};
            SORVIK_TRY_VOID(item(value));
            out.push_back(std::move(value));
        }
        return {};
    }

    // An object keyed by data: a key given twice keeps the later value.
    template <class T, class F>
    Status map(std::map<std::string, T>& out, F&& item) {
        if (in_.peek() != '{') return mismatch("a map");
        SORVIK_TRY_VOID(in_.begin_object());
        out.clear();
        std::string key;
        while (SORVIK_TRY(in_.next_key(key))) {
            T value{};
            SORVIK_TRY_VOID(item(value));
            out.insert_or_assign(key, std::move(value));
        }
        return {};
    }

    // A record as an object or as an array of its values; `field(i)` reads the value of key i.
    template <class F>
    Status record(const Shape& shape, F&& field) {
        const char c = in_.peek();
        if (c == '{') {
            SORVIK_TRY_VOID(in_.begin_object());
            std::bitset<8> seen;
            std::string key;
            while (SORVIK_TRY(in_.next_key(key))) {
                const auto it = std::find(shape.keys.begin(), shape.keys.end(), key);
                if (it == shape.keys.end()) {
                    SORVIK_TRY_VOID(in_.skip());
                    continue;
                }
                const auto i = static_cast<std::size_t>(it - shape.keys.begin());
                if (seen[i]) return fault_here(fmt::format("duplicate field `{}`", key));
                seen[i] = true;
                SORVIK_TRY_VOID(field(i));
            }
            for (std::size_t i = 0; i < shape.required; ++i) {
                if (!seen[i]) return fault_here(fmt::format("missing field `{}`", shape.keys[i]));
            }
            return {};
        }
        if (c == '[') {
            SORVIK_TRY_VOID(in_.begin_array());
            std::size_t count = 0;
            while (SORVIK_TRY(in_.next_element())) {
                if (count == shape.keys.size()) return fault("trailing characters", in_.offset());
                SORVIK_TRY_VOID(field(count++));
            }
            if (count < shape.required) {
                return fault_here(fmt::format("invalid length {}, expected struct {} with {} elements", count, shape.name,
                                              shape.keys.size()));
            }
            return {};
        }
        return mismatch(fmt::format("struct {}", shape.name));
    }

    Status download(Download& out) {
        return record(kDownloadShape, [&](std::size_t field) -> Status {
            switch (field) {
                case 0: return text(out.version);
                case 1: return text(out.url);
                case 2: return text(out.sha256);
                default: return u64(out.size);
            }
        });
    }

    Status release(Release& out) {
        return record(kReleaseShape, [&](std::size_t field) -> Status {
            switch (field) {
                case 0: return text(out.version);
                case 1: return text(out.date);
                default:
                    return map(out.notes, [&](std::vector<std::string>& lines) {
                        return list(lines, [&](std::string& line) { return text(line); });
                    });
            }
        });
    }

    util::JsonPull& in_;
};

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
    SORVIK_TRY_VOID(reader.feed(feed));
    SORVIK_TRY_VOID(in.finish());
    return feed;
}

std::vector<std::uint64_t> parse_version(std::string_view text) {
    text = base::trim_unicode_space(text);
    while (text.starts_with('v')) text.remove_prefix(1);
    text = text.substr(0, text.find_first_of("-+"));
    std::vector<std::uint64_t> numbers;
    for (;;) {
        const auto dot = text.find('.');
        numbers.push_back(piece_value(text.substr(0, dot)));
        if (dot == std::string_view::npos) return numbers;
        text.remove_prefix(dot + 1);
    }
}

bool is_newer(std::string_view a, std::string_view b) {
    // Lexicographic order already ranks a prefix before the longer list.
    return parse_version(a) > parse_version(b);
}

bool same_version(std::string_view a, std::string_view b) { return parse_version(a) == parse_version(b); }

bool newest_first(const Release& a, const Release& b) { return is_newer(a.version, b.version); }

UpdateInfo select_update(const Feed& feed, std::string_view running) {
    UpdateInfo info;
    if (const auto it = feed.latest.find(std::string(kPlatformKey));
        it != feed.latest.end() && is_newer(it->second.version, running)) {
        info.available = it->second;
        for (const Release& r : feed.releases) {
            if (is_newer(r.version, running) && !is_newer(r.version, info.available->version)) info.new_releases.push_back(r);
        }
        std::stable_sort(info.new_releases.begin(), info.new_releases.end(), newest_first);
    }
    const auto current = std::find_if(feed.releases.begin(), feed.releases.end(),
                                      [&](const Release& r) { return same_version(r.version, running); });
    if (current != feed.releases.end()) info.current_release = *current;
    return info;
}

std::vector<std::string> notes_for_language(const Release& release, std::string_view language) {
    for (const std::string_view code : {language, std::string_view("en")}) {
        const auto it = release.notes.find(std::string(code));
        if (it != release.notes.end() && !it->second.empty()) return it->second;
    }
    return {};
}

}  // namespace sorvik::update
