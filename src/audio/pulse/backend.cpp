#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <unistd.h>

#include "audio/process_tree.hpp"
#include "audio/pulse/capture.hpp"
#include "audio/pulse/processes.hpp"
#include "audio/pulse/pulse.hpp"
#include "util/log.hpp"

namespace sorvik::audio::pulse {

namespace {

const char* kLog = "sorvik::audio::pulse";
constexpr std::chrono::milliseconds kConnectTimeout{5000};

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool contains(const std::string& text, std::string_view word) { return text.find(word) != std::string::npos; }

class PulseBackend final : public AudioBackend {
public:
    explicit PulseBackend(std::unique_ptr<Client> client) : client_(std::move(client)) {}

    std::string name() override { return std::string(kBackendName); }

    Result<std::vector<AudioApp>> mic_users() override {
        const std::vector<DeviceFacts> sources = SORVIK_TRY(client_->sources());
        const std::vector<StreamFacts> streams = SORVIK_TRY(client_->source_outputs());
        std::vector<DeviceFacts> inputs;
        for (const DeviceFacts& s : sources)
            if (!s.monitor_of) inputs.push_back(s);
        return apps_on(inputs, streams);
    }

    Result<std::vector<AudioApp>> audio_players() override {
        const std::vector<DeviceFacts> sinks = SORVIK_TRY(client_->sinks());
        const std::vector<StreamFacts> streams = SORVIK_TRY(client_->sink_inputs());
        return apps_on(sinks, streams);
    }

    Result<std::vector<AudioDevice>> input_devices() override {
        const ServerFacts server = SORVIK_TRY(client_->server());
        const std::vector<DeviceFacts> sources = SORVIK_TRY(client_->sources());
        const std::vector<StreamFacts> streams = SORVIK_TRY(client_->source_outputs());
        std::vector<AudioDevice> out;
        for (const DeviceFacts& s : sources) {
            if (s.monitor_of) continue;
            AudioDevice d = device_row(s, server.default_source, streams);
            d.loopback = is_loopback_input(s);
            out.push_back(std::move(d));
        }
        return out;
    }

    Result<std::vector<AudioDevice>> output_devices() override {
        const ServerFacts server = SORVIK_TRY(client_->server());
        const std::vector<DeviceFacts> sinks = SORVIK_TRY(client_->sinks());
        const std::vector<StreamFacts> streams = SORVIK_TRY(client_->sink_inputs());
        std::vector<AudioDevice> out;
        for (const DeviceFacts& s : sinks) out.push_back(device_row(s, server.default_sink, streams));
        return out;
    }

    Result<std::unique_ptr<CaptureStream>> open_mic(std::optional<EndpointRef> device, ChunkTx sender) override {
        return pulse::open_mic(std::move(device), std::move(sender));
    }

    Result<std::unique_ptr<CaptureStream>> open_system(SystemCaptureRequest request, ChunkTx sender) override {
        auto log = util::log::get(kLog);
        std::optional<std::vector<std::uint32_t>> targets;
        std::string label = "all apps except sorvik";
        if (request.target_pids) {
            std::vector<std::uint32_t> roots;
            {
                const ProcessTable table = process_table();
                roots = target_roots(*request.target_pids, table);
            }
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
                targets = std::move(roots);
            }
        }
        return start_system_capture(std::move(targets), std::move(label), std::move(request.output),
                                    std::move(sender));
    }

    std::vector<std::string> diagnose() override {
        std::vector<std::string> lines;
        auto server = client_->server();
        if (!server) {
            lines.push_back(fmt::format("Could not read the audio server's details: {}", server.error().full()));
        } else {
            lines.push_back(fmt::format("Audio server: {} {} at {}.", server->name, server->version, server->address));
            lines.push_back(fmt::format("Default input: {}.", server->default_source.empty() ? "none" : server->default_source));
            lines.push_back(fmt::format("Default output: {}.", server->default_sink.empty() ? "none" : server->default_sink));
        }
        auto inputs = input_devices();
        if (!inputs) lines.push_back(fmt::format("Could not list microphones: {}", inputs.error().full()));
        else if (inputs->empty()) lines.push_back("No active microphone found.");
        auto outputs = output_devices();
        if (!outputs) lines.push_back(fmt::format("Could not list output devices: {}", outputs.error().full()));
        else if (outputs->empty()) lines.push_back("No active output device found (system audio capture needs one).");
        return lines;
    }

    std::optional<std::string> server_description() override {
        auto server = client_->server();
        if (!server) return std::nullopt;
        return fmt::format("{} {}", server->name, server->version);
    }

    std::optional<std::string> mic_silence_hint(std::optional<EndpointRef> device) override {
        std::string name;
        if (device) {
            name = device->id;
        } else {
            auto server = client_->server();
            if (!server) return std::nullopt;
            name = server->default_source;
        }
        auto sources = client_->sources();
        if (!sources) return std::nullopt;
        for (const DeviceFacts& s : *sources)
            if (s.name == name && s.muted)
                return "It is muted in the sound settings: unmute it there (or with the microphone mute key).";
        return std::nullopt;
    }

private:
    // The rows of the streams that run on `devices`, in the devices' order, within a device in the
    // server's order; this program's own streams and corked (paused) ones are left out.
    std::vector<AudioApp> apps_on(const std::vector<DeviceFacts>& devices, const std::vector<StreamFacts>& streams) {
        const auto own = static_cast<std::uint32_t>(::getpid());
        std::optional<ProcessTable> table;
        std::map<std::uint32_t, ProcessName> names;
        std::vector<AudioApp> out;
        for (const DeviceFacts& device : devices) {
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
        if (s.rate) d.sample_rate = s.rate;
        if (s.channels) d.channels = s.channels;
        d.is_default = s.name == default_name;
        d.muted = s.muted;
        d.in_use = std::any_of(streams.begin(), streams.end(),
                               [&](const StreamFacts& st) { return st.device == s.index && !st.corked; });
        return d;
    }

    std::unique_ptr<Client> client_;
};

}  // namespace

std::string device_kind(const DeviceFacts& device) {
    const std::string bus = lower(device.bus);
    const std::string form = lower(device.form_factor);
    const std::string port = lower(device.active_port);
    if (bus == "bluetooth") return "bluetooth";
    if (bus == "usb") return "usb";
    if (form == "hdmi" || contains(port, "hdmi") || contains(port, "displayport")) return "hdmi";
    if (bus == "pci" || bus == "isa" || bus == "platform" || form == "internal") return "builtin";
    const std::string cls = lower(device.device_class);
    if (cls == "abstract" || cls == "filter" || cls == "virtual") return "virtual";
    return "unknown";
}

bool is_loopback_input(const DeviceFacts& device) {
    const std::string name = lower(device.description + " " + device.name);
    return contains(name, "loopback") || contains(name, "stereo mix") || contains(name, "what u hear");
}

Result<std::unique_ptr<AudioBackend>> open_backend() {
    auto client = Client::connect(Client::Loop::Threaded, kConnectTimeout);
    if (!client) return fail(std::move(client.error()));
    return std::unique_ptr<AudioBackend>(std::make_unique<PulseBackend>(std::move(*client)));
}

}  // namespace sorvik::audio::pulse
