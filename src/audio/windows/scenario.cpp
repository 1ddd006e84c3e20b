/*
 * Turns JSON text into an emulated engine with scripted endpoints, defaults, processes and
 * sessions. load_scenario reads the file and passes its text to parse_scenario, which adds each
 * list in turn and starts pacing at the end. The helpers and the JSON accessors report bad members
 * by throwing; parse_scenario catches that and returns a single error, so callers deal only with a
 * Result.
 */
#include "audio/windows/scenario.hpp"

#include <nlohmann/json.hpp>

#include "util/json.hpp"
#include "util/text.hpp"

namespace sorvik::audio::windows {

namespace {

using nlohmann::json;

// A missing direction means capture, for entries of "defaults" as well as for endpoints; an
// unknown word throws.
Direction direction_of(const json& j) {
    const std::string d = j.value("direction", "capture");
    if (d == "capture") return Direction::Capture;
    if (d == "render") return Direction::Render;
    throw std::invalid_argument("unknown direction \"" + d + "\"");
}

WaveFormat format_of(const json& f) {
    const std::string tag = f.at("tag").get<std::string>();
    const auto rate = f.at("rate").get<std::uint32_t>();
    const auto channels = f.at("channels").get<std::uint16_t>();
    const auto bits = f.at("bits").get<std::uint16_t>();
    // Container size in bytes. When absent, the bits are rounded up to whole bytes: 16 gives 2, 20
    // gives 27 / 8 = 3 and 24 gives 3, so 24-bit samples held in four bytes need an explicit 4.
    const auto container = f.value<std::uint16_t>("container", static_cast<std::uint16_t>((bits + 7) / 8));
    if (tag == "pcm") return pcm_format(kFormatPcm, rate, channels, bits, container);
    if (tag == "float") return pcm_format(kFormatFloat, rate, channels, bits, container);
    if (tag == "extensible-pcm") return extensible_format(false, rate, channels, bits, container);
    if (tag == "extensible-float") return extensible_format(true, rate, channels, bits, container);
    throw std::invalid_argument("unknown format tag \"" + tag + "\"");
}

// Only an absent key gives nullopt; a key that holds null or a number makes get throw and so fails
// the scenario.
std::optional<std::string> text_of(const json& j, const char* key) {
    if (!j.contains(key)) return std::nullopt;
    return j.at(key).get<std::string>();
}

}  // namespace

std::optional<std::filesystem::path> test_audio_scenario() {
#ifdef _WIN32
    return std::nullopt;
#else
    auto value = util::env_nonempty(kTestAudioVariable);
    if (!value) return std::nullopt;
    return std::filesystem::path(*value);
#endif
}

Result<std::shared_ptr<EmulatedEngine>> parse_scenario(std::string_view text) {
    // Malformed JSON returns here with the parser's own error, before the try block.
    const json doc = SORVIK_TRY(util::parse_json(text));
    auto engine = std::make_shared<EmulatedEngine>();
    try {
        if (!doc.is_object()) throw std::invalid_argument("a scenario is a JSON object");
        // A missing list falls back to an empty array and adds nothing. Members read with "at" are
        // required and throw when absent; "value" supplies a default, yet still throws on a member
        // of the wrong type.
        for (const json& e : doc.value("endpoints", json::array())) {
            EmulatedEndpoint endpoint;
            endpoint.id = e.at("id").get<std::string>();
            endpoint.direction = direction_of(e);
            endpoint.friendly_name = text_of(e, "name");
            endpoint.enumerator_name = text_of(e, "enumerator");
            if (e.contains("form_factor")) endpoint.form_factor = e.at("form_factor").get<std::uint32_t>();
            if (e.contains("format")) endpoint.mix_format = format_of(e.at("format"));
            endpoint.muted = e.value("muted", false);
            endpoint.tone_hz = e.value("tone_hz", 440.0);
            endpoint.amplitude = e.value("amplitude", 0.5);
            engine->add_endpoint(std::move(endpoint));
        }
        for (const json& d : doc.value("defaults", json::array())) {
            const std::string role = d.at("role").get<std::string>();
            // Checked first, so that the choice below can take anything but console as
            // communications.
            if (role != "console" && role != "communications") throw std::invalid_argument("unknown role \"" + role + "\"");
            engine->set_default(direction_of(d), role == "console" ? Role::Console : Role::Communications,
                                d.at("id").get<std::string>());
        }
        for (const json& p : doc.value("processes", json::array()))
            engine->add_process(p.at("pid").get<std::uint32_t>(), p.value<std::uint32_t>("parent", 0),
                                p.value("exe", std::string()), text_of(p, "path"));
        for (const json& s : doc.value("sessions", json::array())) {
            const std::string state = s.value("state", "active");
            SessionState st = SessionState::Active;
            if (state == "inactive") st = SessionState::Inactive;
            else if (state == "expired") st = SessionState::Expired;
            else if (state != "active") throw std::invalid_argument("unknown session state \"" + state + "\"");
            // A session without a pid is added with none, which stays distinct from pid 0.
            std::optional<std::uint32_t> pid;
            if (s.contains("pid")) pid = s.at("pid").get<std::uint32_t>();
            engine->add_session(s.at("endpoint").get<std::string>(), pid, st, s.value("system_sounds", false));
        }
        // Pacing starts after all entries are added, so a scenario that fails earlier never starts
        // it; 0 leaves it off.
        const auto pacing = doc.value<std::uint32_t>("pacing_ms", 0);
        if (pacing > 0) engine->start_pacing(std::chrono::milliseconds(pacing));
    } catch (const std::exception& e) {
        return fail_fmt("invalid audio scenario: {}", e.what());
    }
    return engine;
}

Result<std::shared_ptr<EmulatedEngine>> load_scenario(const std::filesystem::path& path) {
    return util::read_json(path, [](std::string_view text) { return parse_scenario(text); });
}

}  // namespace sorvik::audio::windows
