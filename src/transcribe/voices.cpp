/*
 * Matches voice embeddings against a list of known voices, blends new embeddings into that list
 * and keeps it as JSON. best_match and learn_voice work on a list in memory; a learned voice lasts
 * beyond the run only once save_known_voices has written it. Loading and saving the known list
 * both check the file on disk and move it aside when its content does not read. The profiles of a
 * single meeting take a simpler path, where a file that fails to read counts as no profiles.
 */
#include "transcribe/voices.hpp"

#include <chrono>
#include <cmath>
#include <limits>

#include <fmt/chrono.h>

#include "base/utf8.hpp"
#include "paths/paths.hpp"
#include "util/local_time.hpp"
#include "util/log.hpp"

namespace sorvik::transcribe::voices {
namespace {

namespace fs = std::filesystem;

// Upper bound for the weight of the stored embedding, so a new one keeps a weight of 1 against at
// most 4 however many meetings came before.
constexpr float kMostWeight = 4.0f;

// Folds A to Z only and compares all other bytes exactly, so accented letters in different case do
// not match.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// Builds a voice from one JSON object. Keys may come in any order, unknown keys are skipped and
// missing ones leave the field's default; a known key with the wrong type fails the whole voice.
Result<Voice> voice_from(const nlohmann::json& v) {
    if (!v.is_object()) return fail_msg("a voice is not an object");
    Voice out;
    for (const auto& [key, value] : v.items()) {
        if (key == "name") {
            if (!value.is_string()) return fail_msg("\"name\" is not a string");
            out.name = value.get<std::string>();
        } else if (key == "embedding") {
            if (!value.is_array()) return fail_msg("\"embedding\" is not an array");
            for (const auto& x : value) {
                // A value that was not finite is stored as null.
                if (x.is_null()) out.embedding.push_back(std::numeric_limits<float>::quiet_NaN());
                else if (x.is_number()) out.embedding.push_back(x.get<float>());
                else return fail_msg("\"embedding\" holds something other than numbers");
            }
        } else if (key == "meetings") {
            // The range is checked at 64 bits, before the narrowing read below could cut off high
            // bits. Negative numbers and fractions are refused as well.
            if (!value.is_number_unsigned() || value.get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max()) {
                return fail_msg("\"meetings\" is not an unsigned 32-bit integer");
            }
            out.meetings = value.get<std::uint32_t>();
        } else if (key == "me") {
            if (!value.is_boolean()) return fail_msg("\"me\" is not a boolean");
            out.me = value.get<bool>();
        } else if (key == "updated") {
            // A null date leaves `updated` as it was initialised.
            if (value.is_null()) continue;
            if (!value.is_string()) return fail_msg("\"updated\" is not a date-time");
            auto t = model::parse_datetime(value.get<std::string>());
            if (!t) return fail_fmt("\"updated\": {}", t.error());
            out.updated = *t;
        }
    }
    return out;
}

}  // namespace

// Scores by dot product, which equals cosine similarity when both embeddings have length 1. No
// minimum score applies: any non-empty list gives a match, and the caller has to judge the score.
std::optional<std::pair<std::size_t, float>> best_match(std::span<const Voice> known, std::span<const float> embedding) {
    std::optional<std::pair<std::size_t, float>> best;
    for (std::size_t i = 0; i < known.size(); ++i) {
        // An embedding of another length keeps the score 0 and still takes part, so it can win
        // over negative scores.
        float score = 0.0f;
        if (known[i].embedding.size() == embedding.size()) {
            for (std::size_t k = 0; k < embedding.size(); ++k) score += known[i].embedding[k] * embedding[k];
        }
        // Equal scores and scores that cannot be compared replace the best so far.
        if (!best || !(score < best->second)) best = std::pair{i, score};
    }
    return best;
}

// Adds a voice or blends the embedding into the one already listed. A blank name or an empty
// embedding changes nothing.
void learn_voice(std::vector<Voice>& known, std::string_view name, std::span<const float> embedding, bool me) {
    const std::string_view trimmed = base::trim_unicode_space(name);
    if (trimmed.empty() || embedding.empty()) return;
    Voice* found = nullptr;
    for (auto& v : known) {
        // The user's own voice is found by its flag, whatever its name; other voices are found by
        // name among those without the flag, so a namesake of the user stays a separate entry.
        if (me ? v.me : (!v.me && equal_ignoring_ascii_case(v.name, trimmed))) {
            found = &v;
            break;
        }
    }
    if (found == nullptr) {
        // The first embedding is stored as given, without scaling. `found` is null here, so no
        // pointer into the vector is left dangling when it grows.
        known.push_back(Voice{std::string(trimmed), std::vector<float>(embedding.begin(), embedding.end()), 1, me,
                              model::DateTime::now()});
        return;
    }
    if (found->embedding.size() == embedding.size()) {
        // With one earlier meeting, stored (1, 0) and new (0, 1) add up to (1, 1), which is scaled
        // to about (0.707, 0.707). After four meetings the stored one weighs 4.
        const float w = std::min(static_cast<float>(found->meetings), kMostWeight);
        double sum = 0.0;
        for (std::size_t k = 0; k < embedding.size(); ++k) {
            found->embedding[k] = found->embedding[k] * w + embedding[k];
            sum += static_cast<double>(found->embedding[k]) * found->embedding[k];
        }
        // The lower bound avoids a division by zero when the two embeddings cancel out.
        const float norm = static_cast<float>(std::max(std::sqrt(sum), 1e-9));
        for (float& x : found->embedding) x /= norm;
    } else {
        // Embeddings of different lengths cannot be blended, so the new one takes over; the
        // meeting count still goes on.
        found->embedding.assign(embedding.begin(), embedding.end());
    }
    found->meetings += 1;
    // The latest spelling of the name wins.
    found->name = std::string(trimmed);
    found->updated = model::DateTime::now();
}

Result<std::vector<Voice>> parse_voices(std::string_view text) {
    const nlohmann::json tree = SORVIK_TRY(util::parse_json(text));
    if (!tree.is_array()) return fail_msg("the known voices are not a JSON array");
    std::vector<Voice> out;
    // One bad entry fails the whole list, so a partly readable file is treated as damaged rather
    // than loaded with voices missing.
    for (const auto& item : tree) out.push_back(SORVIK_TRY(voice_from(item)));
    return out;
}

fs::path known_voices_path() { return paths::app_dir() / "voices.json"; }

namespace {

// A file under the known voices' name that does not read: moved aside ("voices.json.damaged-"
// and the local time, "-2" and on when taken) with one warning, so that the list starts anew
// and no save ever replaces the user's voices without a trace. False when the file stays there.
bool set_aside_damaged(const fs::path& file, const ErrorChain& why) {
    std::error_code ec;
    // Nothing stands there, so nothing needs keeping. symlink_status does not follow links, so a
    // link with a missing target still counts as present.
    if (!fs::exists(fs::symlink_status(file, ec))) return true;
    const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    const std::tm wall = util::wall_fields(now + util::local_offset_at(now));
    const std::string stamp = fmt::format("{:%Y%m%d-%H%M%S}", wall);
    for (int n = 1; n < 100; ++n) {
        fs::path aside = file;
        aside += n == 1 ? fmt::format(".damaged-{}", stamp) : fmt::format(".damaged-{}-{}", stamp, n);
        // A taken name is skipped because a rename can replace an existing file. The tries are the
        // plain stamp, then "-2" to "-99".
        if (fs::exists(fs::symlink_status(aside, ec))) continue;
        fs::rename(file, aside, ec);
        // A failed rename ends the tries and leads to the second warning and false.
        if (ec) break;
        util::log::get("sorvik::transcribe")
            ->warn("the known voices could not be read ({}); kept as {}, starting a new list", why.full(),
                   base::display(aside));
        return true;
    }
    util::log::get("sorvik::transcribe")->warn("the known voices could not be read ({}) nor moved aside", why.full());
    return false;
}

}  // namespace

std::vector<Voice> load_known_voices() {
    auto known = read_json_voices(known_voices_path());
    if (known) return std::move(*known);
    // An operating-system error leaves the file in place, since it says nothing about the content.
    // The result of the move is ignored because the list starts empty either way; a later save
    // checks again.
    if (!known.error().has(ErrorKind::Os)) (void)set_aside_damaged(known_voices_path(), known.error());
    return {};  // missing, or damaged and kept aside: no voices yet
}

// Reads the present file before writing. If its content is damaged and it cannot be moved aside,
// the save fails and the file stays untouched.
Status save_known_voices(const std::vector<Voice>& known) {
    // Written over only when what stands there reads (or is not there at all).
    if (auto current = read_json_voices(known_voices_path()); !current && !current.error().has(ErrorKind::Os)) {
        if (!set_aside_damaged(known_voices_path(), current.error())) {
            return fail(ErrorChain::msg("the damaged known voices could not be moved aside")
                            .context(fmt::format("saving {}", base::display(known_voices_path()))));
        }
    }
    return write_json_voices(known_voices_path(), known);
}

fs::path meeting_voices_path(const fs::path& meeting_dir) { return meeting_dir / "voices.json"; }

// Unlike the known voices, a damaged file is neither moved nor reported here.
MeetingVoices load_meeting_voices(const fs::path& meeting_dir) {
    auto v = read_json_meeting_voices(meeting_voices_path(meeting_dir));
    if (!v) return {};  // missing or damaged: no profiles
    return std::move(*v);
}

Result<std::vector<Voice>> read_json_voices(const fs::path& path) { return util::read_json(path, parse_voices); }

Status write_json_voices(const fs::path& path, const std::vector<Voice>& known) { return util::write_json(path, known); }

Result<MeetingVoices> read_json_meeting_voices(const fs::path& path) { return util::read_json<MeetingVoices>(path); }

Status write_json_meeting_voices(const fs::path& path, const MeetingVoices& voices) {
    return util::write_json(path, voices);
}

}  // namespace sorvik::transcribe::voices

// Writes the keys that voice_from reads. A key added here is ignored on loading until voice_from
// handles it, and a renamed one would lose its stored value.
void sorvik::util::JsonCodec<sorvik::transcribe::Voice>::write(JsonWriter& w, const sorvik::transcribe::Voice& v) {
    w.begin_object();
    w.member("name", v.name);
    w.member("embedding", v.embedding);
    w.member("meetings", v.meetings);
    w.member("me", v.me);
    w.member("updated", v.updated);
    w.end_object();
}
