/*
 * Answers questions about devices and running audio streams from the audio server, and starts the
 * microphone and system captures. Each question goes through query, which gets a live connection,
 * runs a function on it and repeats that once if the connection was lost. Rows for devices and
 * applications come from joining the server's device list with its stream list on the device
 * index. Captures do not use this connection: they open their own on a separate thread.
 */
#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <unistd.h>

#include "audio/process_tree.hpp"
#include "audio/devices.hpp"
#include "audio/pulse/capture.hpp"
#include "audio/pulse/processes.hpp"
#include "audio/pulse/pulse.hpp"
#include "base/ascii.hpp"
#include "util/log.hpp"

namespace sorvik::audio::pulse {

namespace {

const char* kLog = "sorvik::audio::pulse";
constexpr std::chrono::milliseconds kConnectTimeout{5000};
// Shorter than the first connect: a query runs inside the recorder's tick.
constexpr std::chrono::milliseconds kReconnectTimeout{2000};

bool contains(const std::string& text, std::string_view word) { return text.find(word) != std::string::npos; }

class PulseBackend final : public AudioBackend {
public:
    explicit PulseBackend(std::unique_ptr<Client> client) : client_(std::move(client)) {}

    std::string name() override { return std::string(kBackendName); }

    // Monitors of outputs are left out first, so a program that records what the speakers play
    // does not count as a microphone user.
    Result<std::vector<AudioApp>> mic_users() override {
        return query([&](Client& client) -> Result<std::vector<AudioApp>> {
            const std::vector<DeviceFacts> sources = SORVIK_TRY(client.sources());
            const std::vector<StreamFacts> streams = SORVIK_TRY(client.source_outputs());
            std::vector<DeviceFacts> inputs;
            for (const DeviceFacts& s : sources)
                if (!s.monitor_of) inputs.push_back(s);
            return apps_on(inputs, streams);
        });
    }

    Result<std::vector<AudioApp>> audio_players() override {
        return query([&](Client& client) -> Result<std::vector<AudioApp>> {
            // Devices and streams come from two requests, so they can differ by a moment; a stream
            // whose device is not in the first list gets no row.
            const std::vector<DeviceFacts> sinks = SORVIK_TRY(client.sinks());
            const std::vector<StreamFacts> streams = SORVIK_TRY(client.sink_inputs());
            return apps_on(sinks, streams);
        });
    }

    Result<std::vector<AudioDevice>> input_devices() override {
        return query([&](Client& client) { return input_rows(client); });
    }

    Result<std::vector<AudioDevice>> output_devices() override {
        return query([&](Client& client) { return output_rows(client); });
    }

    Result<std::unique_ptr<CaptureStream>> open_mic(std::optional<EndpointRef> device, ChunkTx sender) override {
        return pulse::open_mic(std::move(device), std::move(sender));
    }

    Result<std::unique_ptr<CaptureStream>> open_system(SystemCaptureRequest request, ChunkTx sender) override {
        auto log = util::log::get(kLog);
        // Unset means every application except this one. It must stay unset when no root is found,
        // because an empty list would match no process at all.
        std::optional<std::vector<std::uint32_t>> targets;
        std::string label = "all apps except sorvik";
        if (request.target_pids) {
            std::vector<std::uint32_t> roots;
            {
                const ProcessTable table = process_table();
                roots = target_roots(*request.target_pids, table);
            }
            // An empty list, or one of zeros, gives no root. A pid that is missing from the
            // process table still counts as its own root.
            if (roots.empty()) {
                log->warn("system capture: no valid target pids [{}]; capturing all apps instead",
                          fmt::join(*request.target_pids, ", "));
            } else {
                if (roots.size() >= 2)
                    log->info("system capture: {} separate process trees [{}]; mixing them", roots.size(),
                              fmt::join(roots, ", "));
                std::optional<ProcessTable> names;
                std::vector<std::string> parts;
                for (std::uint32_t root : roots)
                    parts.push_back(fmt::format("{} [{}]", name_process(root, "", names).name, root));
                label = fmt::format("{}", fmt::join(parts, ", "));
                // Moved last, because the label above is built from the roots.
                targets = std::move(roots);
            }
        }
        return start_system_capture(std::move(targets), std::move(label), std::move(request.output),
                                    std::move(sender));
    }

    std::vector<std::string> diagnose() override {
        std::vector<std::string> lines;
        auto server = query([](Client& client) { return client.server(); });
        // A failed query becomes a line of the report and does not end it; the device notes follow
        // in both cases.
        if (!server) {
            lines.push_back(fmt::format("Could not read the audio server's details: {}", server.error().full()));
        } else {
            lines.push_back(fmt::format("Audio server: {} {} at {}.", server->name, server->version, server->address));
            lines.push_back(fmt::format("Default input: {}.", server->default_source.empty() ? "none" : server->default_source));
            lines.push_back(fmt::format("Default output: {}.", server->default_sink.empty() ? "none" : server->default_sink));
        }
        append_device_notes(*this, lines);
        return lines;
    }

    std::optional<std::string> server_description() override {
        auto server = query([](Client& client) { return client.server(); });
        if (!server) return std::nullopt;
        return fmt::format("{} {}", server->name, server->version);
    }

    // Gives a hint only for a muted input. A failed query, a device that is no longer listed and
    // an input that is not muted all give no hint.
    std::optional<std::string> mic_silence_hint(std::optional<EndpointRef> device) override {
        std::string name;
        if (device) {
            name = device->id;
        } else {
            auto server = query([](Client& client) { return client.server(); });
            if (!server) return std::nullopt;
            name = server->default_source;
        }
        auto sources = query([](Client& client) { return client.sources(); });
        if (!sources) return std::nullopt;
        for (const DeviceFacts& s : *sources)
            if (s.name == name && s.muted)
                return "It is muted in the sound settings: unmute it there (or with the microphone mute key).";
        return std::nullopt;
    }

private:
    // The connection, opened again when the server went away: a server that was restarted would
    // otherwise fail every later query ("Bad state") until this program restarts. A server that
    // stays away fails each query with the reason the connect gave.
    Result<Client*> connection() {
        if (client_ && client_->alive()) return client_.get();
        // The dead connection is dropped before the new attempt. If the connect fails, client_
        // stays null and the next query tries again.
        client_.reset();
        auto fresh = Client::connect(Client::Loop::Threaded, kReconnectTimeout);
        if (!fresh) return fail(std::move(fresh.error()).context("connecting to the audio server again"));
        client_ = std::move(*fresh);
        util::log::get(kLog)->info("connected to the audio server again");
        return client_.get();
    }

    // Runs `run` on the connection; when the connection was lost during it, once more on a new one.
    template <class Run>
    auto query(Run run) -> decltype(run(std::declval<Client&>())) {
        Client* client = SORVIK_TRY(connection());
        auto answer = run(*client);
        // An error on a live connection is the server's own answer and is returned as it is.
        // Otherwise the old client is destroyed by connection(), so the pointer must be fetched
        // again. `run` can thus be called twice and has to build its result from the start each
        // time.
        if (answer || client->alive()) return answer;
        client = SORVIK_TRY(connection());
        return run(*client);
    }

    Result<std::vector<AudioDevice>> input_rows(Client& client) {
        const ServerFacts server = SORVIK_TRY(client.server());
        const std::vector<DeviceFacts> sources = SORVIK_TRY(client.sources());
        const std::vector<StreamFacts> streams = SORVIK_TRY(client.source_outputs());
        std::vector<AudioDevice> out;
        for (const DeviceFacts& s : sources) {
            // Monitors belong to outputs and are not listed as inputs. Real inputs that carry the
            // computer's own sound stay in the list and are marked by the loopback flag.
            if (s.monitor_of) continue;
            AudioDevice d = device_row(s, server.default_source, streams);
            d.loopback = is_loopback_input(s);
            out.push_back(std::move(d));
        }
        return out;
    }

    Result<std::vector<AudioDevice>> output_rows(Client& client) {
        const ServerFacts server = SORVIK_TRY(client.server());
        const std::vector<DeviceFacts> sinks = SORVIK_TRY(client.sinks());
        const std::vector<StreamFacts> streams = SORVIK_TRY(client.sink_inputs());
        std::vector<AudioDevice> out;
        for (const DeviceFacts& s : sinks) out.push_back(device_row(s, server.default_sink, streams));
        return out;
    }

    // The rows of the streams that run on `devices`, in the devices' order, within a device in the
    // server's order; this program's own streams and corked (paused) ones are left out.
    std::vector<AudioApp> apps_on(const std::vector<DeviceFacts>& devices, const std::vector<StreamFacts>& streams) {
        const auto own = static_cast<std::uint32_t>(::getpid());
        std::optional<ProcessTable> table;
        // Kept across devices, so a process that uses two devices is named once, while it still
        // gets a row for each device.
        std::map<std::uint32_t, ProcessName> names;
        std::vector<AudioApp> out;
        for (const DeviceFacts& device : devices) {
            // Starts empty for each device: three streams of one process on the same device give
            // one row, and streams on two devices give two.
            std::vector<std::uint32_t> seen;
            for (const StreamFacts& s : streams) {
                if (s.device != device.index || s.corked || !s.pid || *s.pid == 0 || *s.pid == own) continue;
                if (std::find(seen.begin(), seen.end(), *s.pid) != seen.end()) continue;
                seen.push_back(*s.pid);
                auto it = names.find(*s.pid);
                if (it == names.end()) it = names.emplace(*s.pid, name_process(*s.pid, s.binary, table)).first;
                out.push_back(AudioApp{*s.pid, it->second.name, it->second.path,
                                       EndpointRef{device.name, device.description}});
            }
        }
        return out;
    }

    static AudioDevice device_row(const DeviceFacts& s, const std::string& default_name,
                                  const std::vector<StreamFacts>& streams) {
        AudioDevice d;
        d.id = s.name;
        d.name = s.description;
        d.kind = device_kind(s);
        // A rate or channel count of 0 is not copied, so the row's field keeps its initial value.
        if (s.rate) d.sample_rate = s.rate;
        if (s.channels) d.channels = s.channels;
        d.is_default = s.name == default_name;
        d.muted = s.muted;
        // Unlike apps_on, this also counts the program's own streams, so a device that only this
        // program records from is in use too.
        d.in_use = std::any_of(streams.begin(), streams.end(),
                               [&](const StreamFacts& st) { return st.device == s.index && !st.corked; });
        return d;
    }

    // Null after a failed reconnect, so methods reach it through connection() or query and not
    // directly.
    std::unique_ptr<Client> client_;
};

}  // namespace

// The order decides where facts overlap. An HDMI output often sits on a PCI card, so the port is
// looked at before the bus: bus "pci" with port "hdmi-output-0" gives "hdmi", not "builtin". The
// device class is consulted last, when neither bus, form nor port gave an answer.
std::string device_kind(const DeviceFacts& device) {
    const std::string bus = base::ascii_lower(device.bus);
    const std::string form = base::ascii_lower(device.form_factor);
    const std::string port = base::ascii_lower(device.active_port);
    if (bus == "bluetooth") return "bluetooth";
    if (bus == "usb") return "usb";
    if (form == "hdmi" || contains(port, "hdmi") || contains(port, "displayport")) return "hdmi";
    if (bus == "pci" || bus == "isa" || bus == "platform" || form == "internal") return "builtin";
    const std::string cls = base::ascii_lower(device.device_class);
    if (cls == "abstract" || cls == "filter" || cls == "virtual") return "virtual";
    return "unknown";
}

// Looks for the words in the description and the name together, in any letter case, so an input
// described as "Stereo Mix" matches whatever its technical name is.
bool is_loopback_input(const DeviceFacts& device) {
    const std::string name = base::ascii_lower(device.description + " " + device.name);
    return contains(name, "loopback") || contains(name, "stereo mix") || contains(name, "what u hear");
}

// The backend starts with a working connection or not at all. Later losses are handled inside it,
// with the shorter reconnect timeout.
Result<std::unique_ptr<AudioBackend>> open_backend() {
    auto client = Client::connect(Client::Loop::Threaded, kConnectTimeout);
    if (!client) return fail(std::move(client.error()));
    return std::unique_ptr<AudioBackend>(std::make_unique<PulseBackend>(std::move(*client)));
}

}  // namespace sorvik::audio::pulse
