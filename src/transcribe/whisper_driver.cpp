// The local transcription driver: speech detection, the chunk plan, threads and workers, the
// parallel one-pass decoding with its language carry-over, the identification and re-decoding
// of chunks decoded in the wrong language, the two-pass mode, and progress with time left.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <limits>
#include <map>
#include <mutex>
#include <thread>

#include <whisper.h>

#include "activity/activity.hpp"
#include "base/utf8.hpp"
#include "crash/crash.hpp"
#include "engine_cpu/engine_cpu.hpp"
#include "transcribe/detail/driver_logic.hpp"
#include "transcribe/whisper.hpp"
#include "util/log.hpp"
#include "util/text.hpp"
#include "winsys/languages.hpp"
#include "winsys/process.hpp"

namespace sorvik::transcribe::whisper {

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::string_view kLogSource = "sorvik::transcribe::whisper";
auto logger() { return util::log::get(kLogSource); }

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The handle may be empty, when no job is bound to the calling thread; the clock then counts plain
// wall time.
struct EtaClock {
    activity::ControlHandle job;
    Clock::time_point started = Clock::now();
    // The job's pause counter may already be above zero when decoding starts, so this baseline
    // keeps earlier pauses out of the estimate.
    std::uint64_t paused_at_start = 0;
};

EtaClock start_eta_clock() {
    EtaClock clock;
    clock.job = activity::current_job();
    clock.started = Clock::now();
    clock.paused_at_start = clock.job ? clock.job->paused_ms.load() : 0;
    return clock;
}

std::chrono::nanoseconds elapsed_since(const EtaClock& clock) {
    // Without a job the current value equals the baseline, so the paused difference handed on is
    // zero.
    const std::uint64_t paused_now = clock.job ? clock.job->paused_ms.load() : clock.paused_at_start;
    return detail::active_elapsed(Clock::now() - clock.started, paused_now, clock.paused_at_start);
}

// The outcome of one chunk's first decode, kept until one_pass has settled which language the
// chunk is really in.
struct ChunkResult {
    std::vector<EngineSegment> segments;
    // The language the decoder was told to use, not the one heard; one_pass compares the two to
    // find the chunks to decode again.
    std::optional<std::string> language;
    // Indexed by whisper language id. Empty when a hint was given, or the chunk was under half a
    // second, took more than one window, or the extra decoder step failed.
    std::optional<std::vector<float>> language_probabilities;
};

// What every worker of one run shares.
struct DecodeRun {
    // The transcriber, samples and prompt are only referred to, so they must outlive the run; the
    // workers are joined before one_pass returns.
    const WhisperTranscriber& transcriber;
    std::span<const float> samples;
    std::string_view prompt;
    std::vector<vad::SpeechRegion> jobs;
    std::optional<std::string> starting_language;
    bool hint_given = false;
    std::vector<std::string> configured;
    std::int32_t threads_per_worker = 1;
    const TranscribeProgress* progress = nullptr;
    EtaClock clock;

    // The shared queue is just this index into jobs: a free worker takes the next chunk, so a slow
    // chunk does not hold the others back.
    std::atomic<std::uint64_t> next_job{0};
    std::atomic<std::uint64_t> done{0};
    // One slot per job, empty until that job is decoded. Reading the slots by index gives the text
    // in time order, whichever worker finished first.
    std::vector<std::optional<ChunkResult>> results;
    // A mutex can be neither copied nor moved, so a vector could not be filled with them; an array
    // of the right size is made once the number of jobs is known.
    std::unique_ptr<std::mutex[]> result_locks;
    std::mutex errors_lock;
    std::vector<ErrorChain> errors;

    void stop_with(ErrorChain error) {
        {
            // Several workers can fail at about the same time, hence the lock; one_pass returns
            // the error that was recorded first.
            std::lock_guard lock(errors_lock);
            errors.push_back(std::move(error));
        }
        next_job.store(std::numeric_limits<std::uint64_t>::max());
    }
};

// One more decoder step, the start-of-transcript token, over the encoder output the chunk's
// decode left in the state: the language-token logits without encoding the audio again.
std::optional<std::vector<float>> chunk_language_probabilities(DecodingState& state, std::int32_t threads) {
    const whisper_token sot = whisper_token_sot(state.context());
    // A past length of zero starts a fresh decoder sequence, so the text just decoded does not
    // sway the language logits.
    const int decoded = whisper_decode_with_state(state.context(), state.state(), &sot, 1, 0, threads);
    // Counted before the result is looked at, so a failed step is counted as work too.
    count_engine_work(0, 1);
    if (decoded != 0) return std::nullopt;
    const float* logits = whisper_get_logits_from_state(state.state());
    if (!logits) return std::nullopt;
    // The highest id is itself a valid language, hence the plus one above it and the inclusive
    // loop.
    const int max_id = whisper_lang_max_id();
    std::vector<float> language_logits;
    language_logits.reserve(std::size_t(max_id + 1));
    // Pushed in id order, because allowed_language_ids reads the position in the vector as the
    // language id.
    for (int id = 0; id <= max_id; ++id) language_logits.push_back(logits[whisper_token_lang(state.context(), id)]);
    return detail::language_softmax(language_logits);
}

void report_chunk_progress(DecodeRun& run) {
    if (!run.progress || !*run.progress) return;
    // At least one, so that an empty job list does not divide by zero. The bar stops at 0.95
    // because one_pass uses the last twentieth for decoding again: 19 of 38 chunks done shows
    // 0.475.
    const double total = double(std::max<std::size_t>(run.jobs.size(), 1));
    const double done = double(run.done.load());
    (*run.progress)(detail::eta_label(elapsed_since(run.clock), done, total), float(0.95 * done / total));
}

// The worker loop: take the next chunk from the shared counter, decode it in the language the
// worker believes in, learn the chunk's language from the decode, store the result in its slot.
void transcribe_pass(DecodeRun& run, DecodingState& state, bool reports_progress) {
    // Each worker has its own belief. All begin with the same language and then follow the chunks
    // they happen to decode, without locking.
    std::optional<std::string> current = run.starting_language;
    // The worker's own tally for carry_language; it is not merged with those of other workers.
    std::map<std::string, double> seconds_by_language;
    for (;;) {
        // Checked before a chunk is taken, so a cancelled job starts no further chunk on this
        // worker.
        if (auto checked = activity::checkpoint_current(); !checked) {
            run.stop_with(std::move(checked).error());
            return;
        }
        // Reading and advancing are one atomic step, so no worker can slip in between; an index
        // past the end means there is nothing left for this worker.
        const std::uint64_t i = run.next_job.fetch_add(1);
        if (i >= run.jobs.size()) return;
        const vad::SpeechRegion& job = run.jobs[i];
        auto decoded = check_chunk_language(run.transcriber, state, run.samples, job.start, job.end, current,
                                            run.prompt, run.threads_per_worker);
        if (!decoded) {
            run.stop_with(std::move(decoded).error());
            return;
        }
        // Built before carry_language may change the current language: the result must name the
        // language this decode really used, or one_pass would compare the wrong one.
        ChunkResult result{.segments = std::move(decoded->segments), .language = current, .language_probabilities = {}};
        // The state holds the encoder output of the last window only, so it speaks for the whole
        // chunk just when there was a single window. With a hint the language is fixed and the
        // step would be wasted.
        if (decoded->single_window && job.end - job.start >= 0.5 && !run.hint_given)
            result.language_probabilities = chunk_language_probabilities(state, run.threads_per_worker);
        if (result.language_probabilities) {
            // No heard languages are passed: the workers run out of order, so only the configured
            // languages weigh more here.
            const auto winner = allowed_language_ids(*result.language_probabilities, run.configured, {});
            detail::carry_language(current, seconds_by_language, winner, job.end - job.start);
        }
        {
            std::lock_guard lock(run.result_locks[i]);
            run.results[i] = std::move(result);
        }
        // Raised after the result is in its slot, so progress does not count a chunk that is still
        // being stored.
        run.done.fetch_add(1);
        // Only the calling thread reports, so the callback is not entered by two workers at once.
        if (reports_progress) report_chunk_progress(run);
    }
}

// A decoding state holds the working data of one decode, so each extra worker makes its own. If
// that fails the worker leaves before taking a chunk, and the chunk list stays whole for the
// others.
void extra_worker(DecodeRun& run) {
    auto state = make_state(run.transcriber);
    if (!state) {
        logger()->warn("an extra whisper state failed ({}); decoding with fewer", state.error().full());
        return;
    }
    transcribe_pass(run, *state, false);
}

// Runs `workers` decoders over the jobs: the calling thread with the main state and the progress,
// the others on threads of their own bound to the caller's job. Every thread is joined before
// this returns; a failure of a thread itself is re-raised after the join.
void decode_in_parallel(DecodeRun& run, DecodingState& main_state, std::uint64_t workers) {
    // Slots and locks get their final size before a thread starts; resizing later would move them
    // under the workers' hands.
    run.results.assign(run.jobs.size(), std::nullopt);
    run.result_locks = std::make_unique<std::mutex[]>(run.jobs.size());
    // Started here so that time spent on preparation or on probing the first chunk does not
    // distort the time left.
    run.clock = start_eta_clock();
    std::vector<activity::ScopedJoinHandle<Status>> extra;
    // For a thread that itself ended badly. Ordinary decoding errors travel through run.errors
    // instead and come back to the caller as a result.
    std::optional<ErrorChain> thread_failure;
    {
        activity::Scope scope;
        // Counting starts at one because the calling thread is the first worker; with one worker
        // no thread is started.
        for (std::uint64_t w = 1; w < workers; ++w) {
            auto started = activity::spawn_scoped_with_context(scope, [&run] { extra_worker(run); },
                                                               fmt::format("whisper-{}", w));
            if (!started) {
                // Fewer workers only means less parallelism: the shared counter hands their
                // chunks to the others.
                logger()->warn("an extra whisper worker could not start ({}); decoding with fewer",
                               started.error().full());
                continue;
            }
            extra.push_back(std::move(*started));
        }
        try {
            transcribe_pass(run, main_state, true);
        } catch (...) {
            run.next_job.store(std::numeric_limits<std::uint64_t>::max());
            for (auto& h : extra) (void)h.join();  // the workers end before the panic goes on
            throw;
        }
        for (auto& h : extra) {
            Status ended = h.join();
            // The loop goes on after a failure so that the remaining threads are joined; only the
            // first failure is kept.
            if (!ended && !thread_failure) thread_failure = std::move(ended).error();
        }
    }
    if (thread_failure) util::panic(fmt::format("a whisper worker failed: {}", thread_failure->full()));
}

// The languages to consider: the setting, or the first preferred interface language that the
// engine knows.
std::vector<std::string> configured_languages(const WhisperTranscriber& transcriber) {
    if (!transcriber.config.languages.empty()) return transcriber.config.languages;
    const auto preferred = winsys::preferred_ui_languages();
    if (preferred.empty()) return {};
    // Keeps the part before the region: "de-DE" and "de_AT" both give "de", and a name without a
    // separator is kept whole. Only the first preferred language is looked at.
    std::string code = preferred.front().substr(0, preferred.front().find_first_of("_-"));
    code = util::lowercase(code);
    // A language the engine does not know gives an empty list, which means no preference rather
    // than an error.
    if (code.empty() || whisper_lang_id(code.c_str()) < 0) return {};
    return {code};
}

// Keeps a language span beside the decode that may already cover it, while chunks are split into
// more spans than there were jobs.
struct WindowEntry {
    LanguageWindow window;
    std::optional<ChunkResult> decode;  // the chunk's first decode, when it covers this window
};

// Two unset languages count as equal, so a chunk decoded without a language and identified as none
// is not decoded again.
bool same_language(const std::optional<std::string>& a, const std::optional<std::string>& b) { return a == b; }

std::string shown(const std::optional<std::string>& lang) {
    return lang ? fmt::format("Some(\"{}\")", *lang) : std::string("None");
}

// The clock starts when the object is made. Decoding has no field of its own: transcribe_audio
// reports it as what remains of the total.
struct Timings {
    Clock::time_point began = Clock::now();
    Clock::duration vad{};
    // In one-pass mode the workers' extra language step is not in here; it counts as decoding.
    Clock::duration language{};
};

// Decodes every chunk in a believed language first, then identifies the languages, settles them
// over the whole track, and decodes again only the spans where belief and finding differ. The
// result is joined in time order.
Result<std::vector<EngineSegment>> one_pass(const WhisperTranscriber& transcriber, DecodingState& main_state,
                                            std::span<const float> samples, const std::optional<std::string>& hint,
                                            std::string_view prompt, const TranscribeProgress& progress,
                                            std::vector<vad::SpeechRegion> jobs, const std::vector<std::string>& configured,
                                            detail::ThreadPlan plan, Timings& timings) {
    DecodeRun run{.transcriber = transcriber, .samples = samples, .prompt = prompt, .jobs = std::move(jobs),
                  .starting_language = {}, .hint_given = hint.has_value(), .configured = configured,
                  .threads_per_worker = 1, .progress = &progress, .clock = {}};
    // The belief comes from the best source at hand: the hint, the language remembered from an
    // earlier transcription, the first configured one, and only then a detection on the first
    // chunk, which costs an encoder run.
    if (hint) {
        run.starting_language = hint;
    } else if (auto last = transcriber.last_language->get()) {
        run.starting_language = std::move(last);
    } else if (!configured.empty()) {
        run.starting_language = configured.front();
    } else if (!run.jobs.empty()) {
        const auto began = Clock::now();
        const auto& first = run.jobs.front();
        // If the probe fails the starting language stays unset and the first chunks are decoded
        // without one.
        if (auto guess = detect_window_language(main_state, detail::chunk_samples(samples, first.start, first.end),
                                                {}, {}, std::int32_t(plan.threads)))
            run.starting_language = guess->lang;
        timings.language += Clock::now() - began;
    }
    // More workers than chunks would only split the threads further. An empty list counts as one
    // chunk, which keeps the division below off zero.
    const std::uint64_t workers = std::min<std::uint64_t>(plan.workers, std::max<std::size_t>(run.jobs.size(), 1));
    // Rounded down but at least one: 16 threads for 3 workers give 5 each, and 2 threads for 4
    // workers give 1 each.
    run.threads_per_worker = std::int32_t(std::max<std::uint64_t>(plan.threads / workers, 1));
    decode_in_parallel(run, main_state, workers);
    if (!run.errors.empty()) return fail(std::move(run.errors.front()));
    // The code below dereferences every slot, and an empty one would otherwise mean speech missing
    // from the transcript.
    for (const auto& r : run.results)
        if (!r) return fail_msg("a chunk was not transcribed");

    // With a hint the workers never changed language, so no chunk needs identifying. The
    // remembered language is left as it was, too.
    if (hint) {
        std::vector<EngineSegment> all;
        for (auto& r : run.results) std::move(r->segments.begin(), r->segments.end(), std::back_inserter(all));
        return all;
    }

    // Identify each chunk's language; a chunk whose one window keeps its span keeps its decode.
    std::vector<WindowEntry> entries;
    // Both are carried from chunk to chunk, so this loop has to run in time order on one thread.
    std::vector<std::string> heard;
    std::optional<std::string> previous;
    for (std::size_t i = 0; i < run.jobs.size(); ++i) {
        SORVIK_TRY_VOID(activity::checkpoint_current());
        const auto& job = run.jobs[i];
        ChunkResult& result = *run.results[i];
        // Probabilities the worker already gained are reused, which spares a second encoding;
        // without them identify_chunk_language runs its own detection.
        std::optional<LanguageGuess> whole;
        if (result.language_probabilities) {
            if (auto winner = allowed_language_ids(*result.language_probabilities, configured, {}))
                whole = LanguageGuess{winner->first, winner->second, *result.language_probabilities};
        }
        const auto began = Clock::now();
        // The workers have ended, so the main state is free and may use all planned threads.
        auto windows = identify_chunk_language(main_state, samples, job.start, job.end, configured, heard, previous,
                                               std::int32_t(plan.threads), whole);
        timings.language += Clock::now() - began;
        // Comparing the doubles exactly is sound, since an unsplit chunk gets its start and end
        // copied unchanged. A chunk searched for a language change but left in one piece also
        // passes.
        if (windows.size() == 1 && windows.front().start == job.start && windows.front().end == job.end) {
            entries.push_back({std::move(windows.front()), std::move(result)});
        } else {
            // The first decode spans several languages and cannot be cut to fit, so it is dropped
            // and each span is decoded anew.
            for (auto& w : windows) entries.push_back({std::move(w), std::nullopt});
        }
    }
    std::vector<LanguageWindow> windows;
    windows.reserve(entries.size());
    // Only the window is moved out; entries keep their decodes, and the same index still joins the
    // two because settling relabels spans without adding or removing any.
    for (auto& e : entries) windows.push_back(std::move(e.window));
    note_segment_languages(windows, configured);

    std::vector<detail::TimedLanguage> timed;
    for (const auto& w : windows) timed.push_back({w.lang, w.start, w.end});
    // Taken after settling, so that a stray misheard chunk does not become the starting belief of
    // the next transcription.
    if (auto dominant = detail::dominant_language(timed)) transcriber.last_language->set(std::move(dominant));

    // The seconds to decode again, found by the same test as the loop below; if the two differed,
    // the bar would not end at 1.
    double redo = 0;
    for (std::size_t i = 0; i < windows.size(); ++i)
        if (!entries[i].decode || !same_language(entries[i].decode->language, windows[i].lang))
            redo += windows[i].end - windows[i].start;
    // At least one second, against division by zero. With 20 seconds to redo, 5 done shows 0.95 +
    // 0.05 * 5 / 20 = 0.9625.
    const double divisor = std::max(redo, 1.0);

    std::vector<EngineSegment> all;
    double redone = 0;
    for (std::size_t i = 0; i < windows.size(); ++i) {
        const LanguageWindow& w = windows[i];
        auto& decode = entries[i].decode;
        if (decode && same_language(decode->language, w.lang)) {
            std::move(decode->segments.begin(), decode->segments.end(), std::back_inserter(all));
            continue;
        }
        SORVIK_TRY_VOID(activity::checkpoint_current());
        logger()->debug("{:.1f}-{:.1f}s is {}, not {}: decoding it again", w.start, w.end, shown(w.lang),
                        shown(decode ? decode->language : std::nullopt));
        auto again = SORVIK_TRY(check_chunk_language(transcriber, main_state, samples, w.start, w.end, w.lang, prompt,
                                                     std::int32_t(plan.threads)));
        std::move(again.segments.begin(), again.segments.end(), std::back_inserter(all));
        redone += w.end - w.start;
        if (progress) progress("Transcribing", float(0.95 + 0.05 * redone / divisor));
    }
    return all;
}

// Identifies and settles all languages before any decoding, so each span is decoded once, in its
// final language. It runs on the main state alone, one span after another.
Result<std::vector<EngineSegment>> two_pass(const WhisperTranscriber& transcriber, DecodingState& main_state,
                                            std::span<const float> samples, const std::optional<std::string>& hint,
                                            std::string_view prompt, const TranscribeProgress& progress,
                                            const std::vector<vad::SpeechRegion>& plan_chunks,
                                            const std::vector<std::string>& configured, double speech_length,
                                            detail::ThreadPlan plan, Timings& timings) {
    const auto threads = std::int32_t(plan.threads);
    std::vector<LanguageWindow> windows;
    std::vector<std::string> heard;
    std::optional<std::string> previous;
    for (const auto& chunk : plan_chunks) {
        SORVIK_TRY_VOID(activity::checkpoint_current());
        // This mode is given the unfiltered plan, so it applies the same filter that built the job
        // list for one_pass.
        if (!detail::is_decoded_chunk(chunk, samples.size())) continue;
        if (hint) {
            windows.push_back(LanguageWindow{.lang = hint, .probs = {}, .start = chunk.start, .end = chunk.end, .prob = 1.0f});
            continue;
        }
        if (progress)
            progress("Identifying languages",
                     float(double(windows.size()) / double(std::max<std::size_t>(plan_chunks.size(), 1))));
        auto found = identify_chunk_language(main_state, samples, chunk.start, chunk.end, configured, heard, previous,
                                             threads, std::nullopt);
        std::move(found.begin(), found.end(), std::back_inserter(windows));
    }
    // Everything since the start except speech detection, so making the state and planning the
    // threads are counted here as well.
    timings.language = (Clock::now() - timings.began) - timings.vad;
    // A hint is the caller's decision, and settling could replace it.
    if (!hint) note_segment_languages(windows, configured);

    // A new clock, so that the time spent on identification does not inflate the estimate of the
    // time left.
    const EtaClock clock = start_eta_clock();
    std::vector<EngineSegment> all;
    double decoded = 0;
    for (std::size_t i = 0; i < windows.size(); ++i) {
        SORVIK_TRY_VOID(activity::checkpoint_current());
        const auto& w = windows[i];
        auto span = SORVIK_TRY(check_chunk_language(transcriber, main_state, samples, w.start, w.end, w.lang, prompt, threads));
        std::move(span.segments.begin(), span.segments.end(), std::back_inserter(all));
        decoded += w.end - w.start;
        // The label reckons by spans done, the bar by seconds of speech done, so the two can
        // differ a little when spans vary in length.
        if (progress)
            progress(detail::eta_label(elapsed_since(clock), double(i + 1), double(windows.size())),
                     float(decoded / std::max(speech_length, 1.0)));
    }
    return all;
}

}  // namespace

// Finds the speech, plans chunks and threads, and hands over to one of the two modes. Any error,
// cancellation included, comes back as the result.
Result<std::vector<EngineSegment>> transcribe_audio(const WhisperTranscriber& transcriber,
                                                    std::span<const float> samples,
                                                    const std::optional<std::string>& hint, std::string_view prompt,
                                                    const TranscribeProgress& progress) {
    // Declared first and so destroyed last: the mark stays up until the decoding state is gone, on
    // every way out.
    std::optional<crash::GpuUseGuard> gpu_mark;
    if (transcriber.uses_gpu) gpu_mark.emplace(crash::GpuUse::Whisper);

    if (progress) progress("Detecting speech", 0.0f);
    Timings timings;
    const double audio_length = double(samples.size()) / kSampleRate;
    std::vector<vad::SpeechRegion> regions;
    if (!transcriber.vad_model) {
        regions = vad::speech_segments(samples, kSampleRate);
    } else if (auto silero = silero_speech_regions(*transcriber.vad_model, samples)) {
        regions = std::move(*silero);
    } else if (activity::is_cancelled(silero.error())) {
        // Cancellation is not a failed detector: falling back here would carry on with work the
        // user has stopped.
        return fail(std::move(silero.error()));
    } else {
        logger()->warn("Silero VAD failed ({}); falling back to energy VAD", silero.error().full());
        regions = vad::speech_segments(samples, kSampleRate);
    }
    timings.vad = Clock::now() - timings.began;

    const auto chunks = vad::plan_chunks(regions, samples, kSampleRate, audio_length, 1.0, 0.25, 28.0);
    std::vector<vad::SpeechRegion> jobs;
    double speech_length = 0;
    for (const auto& c : chunks) {
        // Counts every planned chunk, also those too small to become a job, so it can exceed the
        // seconds really decoded.
        speech_length += c.end - c.start;
        if (detail::is_decoded_chunk(c, samples.size())) jobs.push_back(c);
    }
    const bool one = one_pass_enabled();
    logger()->info("{} speech chunks, {:.0f}s of {:.0f}s", chunks.size(), speech_length, audio_length);

    // Made after speech detection, so a cancellation there does not pay for a state.
    auto main_state = SORVIK_TRY(make_state(transcriber));

    const char* wanted = std::getenv("SORVIK_WHISPER_WORKERS");
    // The processors this process may use (affinity and the container's quota), not the machine's.
    const unsigned usable = winsys::usable_processor_count();
    auto physical = winsys::physical_core_count();
    // A machine with 16 cores whose process may use 4 processors counts as 4 cores. An unknown
    // core count stays unknown.
    if (physical) physical = std::min(*physical, usable);
    const detail::MachineFacts machine{.logical = usable,
                                       .physical = physical,
                                       .available_bytes = winsys::available_physical_memory()};
    const auto plan = detail::plan_threads(
        transcriber.config.threads, transcriber.uses_gpu, machine,
        detail::parse_worker_count(wanted ? std::optional<std::string_view>(wanted) : std::nullopt));
    logger()->info("{} threads{}{}", plan.threads,
                   plan.workers >= 2 ? fmt::format(", {} chunks at a time", plan.workers) : std::string(),
                   transcriber.uses_gpu ? std::string()
                                        : fmt::format(", {} processor code", engine_cpu::chosen().instructions));
    const auto configured = configured_languages(transcriber);

    auto segments = one ? one_pass(transcriber, main_state, samples, hint, prompt, progress, std::move(jobs),
                                   configured, plan, timings)
                        : two_pass(transcriber, main_state, samples, hint, prompt, progress, chunks, configured,
                                   speech_length, plan, timings);
    if (!segments) return segments;
    const auto total = Clock::now() - timings.began;
    logger()->info("whisper{}: {:.0f}s audio ({:.0f}s speech): VAD {:.1f}s, languages {:.1f}s, decoding {:.1f}s",
                   one ? " (one pass per chunk)" : "", audio_length, speech_length, seconds(timings.vad),
                   seconds(timings.language), seconds(total - timings.vad - timings.language));
    return segments;
}

}  // namespace sorvik::transcribe::whisper
