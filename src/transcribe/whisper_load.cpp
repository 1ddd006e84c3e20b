// Loading a Whisper model once per process and device kind, the GPU device list and choice, the
// engine's log hooks, decoding states and the Silero speech detection.
#include "transcribe/whisper.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <map>

#include <ggml-backend.h>
#include <whisper.h>

#include "activity/activity.hpp"
#include "crash/crash.hpp"
#include "transcribe/detail/whisper_logic.hpp"
#include "transcribe/models.hpp"
#include "util/log.hpp"
#include "util/text.hpp"
#include "base/utf8.hpp"

namespace fs = std::filesystem;

namespace sorvik::transcribe::whisper {

namespace {

constexpr std::string_view kLogSource = "sorvik::transcribe::whisper";

auto logger() { return util::log::get(kLogSource); }

// The engine's messages go to the program's log under the library's muted source. A chunk that
// the encoder gate ends is reported by the engine as an error; it is a normal end here.
void engine_log(ggml_log_level level, const char* text, void*) {
    if (!text) return;
    std::string_view line(text);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.empty()) return;
    static const auto log = util::log::get("whisper");
    if (line.find("encoder_begin_callback returned false") != std::string_view::npos) level = GGML_LOG_LEVEL_DEBUG;
    switch (level) {
        case GGML_LOG_LEVEL_ERROR: log->error("{}", line); break;
        case GGML_LOG_LEVEL_WARN: log->warn("{}", line); break;
        case GGML_LOG_LEVEL_INFO: log->info("{}", line); break;
        default: log->debug("{}", line); break;
    }
}

void install_log_hooks() {
    static std::once_flag once;
    std::call_once(once, [] {
        whisper_log_set(engine_log, nullptr);
        ggml_log_set(engine_log, nullptr);
    });
}

struct ContextFree {
    void operator()(whisper_context* c) const { whisper_free(c); }
};

// The process's loaded contexts by (model path, GPU); weak, so an idle program keeps no model.
struct ContextCache {
    std::mutex mutex;
    std::map<std::pair<fs::path, bool>, std::weak_ptr<whisper_context>> entries;
};

ContextCache& cache() {
    static ContextCache c;
    return c;
}

std::optional<std::int32_t> parse_i32(std::string_view s) {
    if (s.starts_with('+')) {
        s.remove_prefix(1);
        if (s.starts_with('-')) return std::nullopt;
    }
    if (s.empty() || s.front() == '+') return std::nullopt;
    std::int32_t v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
    return v;
}

}  // namespace

std::optional<std::string> LastLanguage::get() const {
    std::lock_guard lock(mutex_);
    return lang_;
}

void LastLanguage::set(std::optional<std::string> lang) {
    std::lock_guard lock(mutex_);
    lang_ = std::move(lang);
}

namespace detail {

std::optional<std::pair<std::int32_t, std::string>> parse_gpu_device_in(std::string_view setting,
                                                                        const std::vector<GpuDevice>& devices) {
    std::string text{base::trim_unicode_space(setting)};
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (text == "off" || text == "cpu") return std::nullopt;
    const auto pick = [](const GpuDevice& d) { return std::pair{d.index, d.name}; };
    if (const auto number = parse_i32(text)) {
        for (const auto& d : devices) {
            if (d.index == *number) return pick(d);
        }
        return std::nullopt;
    }
    for (const auto& d : devices) {
        if (!d.integrated) return pick(d);
    }
    if (text == "integrated") {
        for (const auto& d : devices) {
            if (d.integrated) return pick(d);
        }
    }
    return std::nullopt;
}

GpuChoice gpu_choice_in(const config::TranscriptionConfig& config, const std::vector<GpuDevice>& devices) {
    GpuChoice c;
    if (config.use_gpu) c.device = parse_gpu_device_in(config.gpu, devices);
    for (const auto& d : devices) {
        if (d.integrated) {
            c.integrated_name = d.name;
            break;
        }
    }
    return c;
}

std::string gpu_list_text(const std::vector<GpuDevice>& devices) {
    if (devices.empty()) return "GPUs: none";
    std::string out = "GPUs: ";
    for (std::size_t i = 0; i < devices.size(); ++i) {
        if (i) out += ", ";
        out += fmt::format("{} {}{}", devices[i].index, devices[i].name, devices[i].integrated ? " (integrated)" : "");
    }
    return out;
}

}  // namespace detail

const std::vector<GpuDevice>& gpu_devices() {
    static const std::vector<GpuDevice> devices = [] {
        std::vector<GpuDevice> out;
        if (crash::gpu_block_state().whisper_blocked) {
            logger()->warn("transcribing on the processor: the graphics driver crashed Sorvik while Whisper used the GPU");
        } else {
            crash::GpuUseGuard mark(crash::GpuUse::Whisper);
            install_log_hooks();
            for (std::size_t i = 0; i < ggml_backend_dev_count(); ++i) {
                ggml_backend_dev_t dev = ggml_backend_dev_get(i);
                const auto type = ggml_backend_dev_type(dev);
                if (type != GGML_BACKEND_DEVICE_TYPE_GPU && type != GGML_BACKEND_DEVICE_TYPE_IGPU) continue;
                const char* description = ggml_backend_dev_description(dev);
                out.push_back({description ? base::utf8_lossy(description) : std::string(), std::int32_t(out.size()),
                               type == GGML_BACKEND_DEVICE_TYPE_IGPU});
            }
        }
        logger()->info("{}", detail::gpu_list_text(out));
        return out;
    }();
    return devices;
}

std::optional<std::pair<std::int32_t, std::string>> parse_gpu_device(std::string_view setting) {
    std::string text{base::trim_unicode_space(setting)};
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (text == "off" || text == "cpu") return std::nullopt;  // the device list is not built
    return detail::parse_gpu_device_in(setting, gpu_devices());
}

GpuChoice gpu_choice(const config::TranscriptionConfig& config) {
    return detail::gpu_choice_in(config, gpu_devices());
}

ErrorChain model_load_error(const fs::path& model, std::string_view engine_error) {
    return ErrorChain::msg(fmt::format("loading whisper model {}: {}", model, engine_error));
}

namespace {

// The cached engine context of `model`, or a new one. The file is read by our own container
// reader first, so the engine only ever opens a file it reads to the end without surprises.
Result<std::shared_ptr<whisper_context>> open_context(const fs::path& model,
                                                     const std::optional<std::pair<std::int32_t, std::string>>& device) {
    const bool use_gpu = device.has_value();
    // A crash inside the engine's loading counts as a Whisper GPU crash only when the engine is
    // set up on a GPU: on the processor it is the model's or the engine's fault, and blaming the
    // graphics driver would send the user after the wrong cause.
    std::optional<crash::GpuUseGuard> mark;
    if (use_gpu) mark.emplace(crash::GpuUse::Whisper);
    auto& c = cache();
    std::lock_guard lock(c.mutex);
    const auto key = std::pair{model, use_gpu};
    if (auto it = c.entries.find(key); it != c.entries.end()) {
        if (auto held = it->second.lock()) return held;
    }
    if (!base::is_valid_utf8(model.native())) return fail_msg("model path is not UTF-8");
    SORVIK_TRY_VOID(models::check_whisper_model_file(model));
    whisper_context_params params = whisper_context_default_params();
    params.use_gpu = use_gpu;
    params.flash_attn = use_gpu;
    params.gpu_device = use_gpu ? device->first : 0;
    params.dtw_token_timestamps = false;
    params.dtw_aheads_preset = WHISPER_AHEADS_NONE;
    params.dtw_n_top = -1;
    params.dtw_mem_size = 128ull * 1024 * 1024;
    whisper_context* raw = whisper_init_from_file_with_params_no_state(model.c_str(), params);
    if (!raw) return fail(model_load_error(model, "InitError"));
    std::shared_ptr<whisper_context> context(raw, ContextFree{});
    c.entries[key] = context;
    return context;
}

}  // namespace

Result<WhisperTranscriber> load_model(const config::TranscriptionConfig& config, const TranscribeProgress& progress) {
    install_log_hooks();
    fs::path model = SORVIK_TRY(models::ensure_whisper_model(config.whisper_model, progress));
    std::optional<fs::path> vad_model;
    if (auto vad = models::ensure_vad_model(progress)) {
        vad_model = std::move(*vad);
    } else {
        logger()->warn("Silero VAD unavailable ({}); using energy-based VAD", vad.error().full());
    }
    progress("Loading Whisper model", 0.0f);

    std::optional<std::pair<std::int32_t, std::string>> device;
    if (config.use_gpu) device = parse_gpu_device(config.gpu);
    if (device) {
        logger()->info("transcribing on the GPU: {}", device->second);
    } else {
        logger()->info("transcribing on the CPU");
    }

    auto context = open_context(model, device);
    // A downloaded model that does not load is fetched again, once; a file the user named is
    // theirs and stays where it is.
    if (!context && !activity::is_cancelled(context.error()) && models::set_aside(model)) {
        logger()->warn("{}", context.error().full());
        model = SORVIK_TRY(models::ensure_whisper_model(config.whisper_model, progress));
        context = open_context(model, device);
    }
    if (!context) return fail(std::move(context.error()));

    WhisperTranscriber t;
    t.config = config;
    t.vad_model = std::move(vad_model);
    t.context = std::move(*context);
    t.uses_gpu = device.has_value();
    return t;
}

void DecodingState::Free::operator()(whisper_state* s) const { whisper_free_state(s); }

Result<DecodingState> make_state(const WhisperTranscriber& transcriber) {
    whisper_state* raw = whisper_init_state(transcriber.context.get());
    if (!raw) return fail_msg("whisper state: the engine could not allocate a decoding state");
    DecodingState s;
    s.context_ = transcriber.context;
    s.state_.reset(raw);
    return s;
}

Result<std::vector<vad::SpeechRegion>> silero_speech_regions(const fs::path& model, std::span<const float> samples) {
    install_log_hooks();
    if (!base::is_valid_utf8(model.native())) return fail_msg("vad path");
    whisper_vad_context_params cp = whisper_vad_default_context_params();
    // The model is a small recurrent net run on 32 ms windows: more threads only add their
    // hand-overs per window (on a busy machine several times slower than one thread).
    cp.n_threads = 1;
    cp.use_gpu = false;
    cp.gpu_device = 0;
    std::unique_ptr<whisper_vad_context, decltype(&whisper_vad_free)> ctx(
        whisper_vad_init_from_file_with_params(model.c_str(), cp), whisper_vad_free);
    if (!ctx) return fail_fmt("loading voice-activity model {}", model);
    whisper_vad_params p = whisper_vad_default_params();
    p.threshold = 0.45f;
    p.min_speech_duration_ms = 200;
    p.min_silence_duration_ms = 400;
    p.max_speech_duration_s = 300.0f;
    p.speech_pad_ms = 100;
    p.samples_overlap = 0.1f;
    // The library offers no way to cancel a detection, which takes seconds per minute of audio:
    // it runs piece by piece, and a cancelled job stops between two pieces. A region cut at a
    // piece's end and its rest at the next one's start are one region again.
    constexpr std::size_t kPieceSamples = std::size_t(10) * 16000;
    const double join_below_secs = p.min_silence_duration_ms / 1000.0;
    std::vector<vad::SpeechRegion> out;
    for (std::size_t first = 0; first < samples.size(); first += kPieceSamples) {
        SORVIK_TRY_VOID(activity::checkpoint_current());
        const std::size_t count = std::min(kPieceSamples, samples.size() - first);
        std::unique_ptr<whisper_vad_segments, decltype(&whisper_vad_free_segments)> segs(
            whisper_vad_segments_from_samples(ctx.get(), p, samples.data() + first, int(count)),
            whisper_vad_free_segments);
        if (!segs) return fail_msg("voice-activity detection failed");
        const double offset = double(first) / 16000.0;
        const int n = whisper_vad_segments_n_segments(segs.get());
        for (int i = 0; i < n; ++i) {
            const vad::SpeechRegion region{offset + double(whisper_vad_segments_get_segment_t0(segs.get(), i)) / 100.0,
                                           offset + double(whisper_vad_segments_get_segment_t1(segs.get(), i)) / 100.0};
            if (!out.empty() && region.start - out.back().end < join_below_secs)
                out.back().end = std::max(out.back().end, region.end);
            else
                out.push_back(region);
        }
    }
    return out;
}

}  // namespace sorvik::transcribe::whisper
