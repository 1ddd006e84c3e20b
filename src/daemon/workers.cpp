// The "events" thread, the processing workers and the notifications they show.
#include "daemon/daemon.hpp"

#include <fmt/format.h>

#include "base/utf8.hpp"
#include "i18n/i18n.hpp"
#include "meeting/update.hpp"
#include "notify/notify.hpp"
#include "util/log.hpp"
#include "util/text.hpp"

namespace sorvik::daemon {

namespace {

auto logger() { return util::log::get("sorvik::daemon"); }

config::Config current_settings() {
    auto loaded = config::load();
    return loaded ? std::move(*loaded) : config::default_config();
}

class LogNotifier : public Notifier {
public:
    Status show(const std::string& title, const std::string& body) override {
        logger()->info("notification: {}: {}", title, body);
        return {};
    }
};

// The desktop's notification service when the session bus has one; the log line otherwise (a
// headless service, or a desktop whose notification service is not running yet), so nothing the
// user is told is lost.
class DesktopNotifier : public Notifier {
public:
    Status show(const std::string& title, const std::string& body) override {
        if (SORVIK_TRY(notify::show("Sorvik", title, body))) return {};
        return LogNotifier().show(title, body);
    }
};

constexpr std::chrono::seconds kWarningInterval{600};

}  // namespace

std::shared_ptr<Notifier> log_notifier() { return std::make_shared<LogNotifier>(); }
std::shared_ptr<Notifier> desktop_notifier() { return std::make_shared<DesktopNotifier>(); }

void notify(Notifier& notifier, const std::string& title, const std::string& body) {
    if (auto shown = notifier.show(title, body); !shown) logger()->debug("notification failed: {}", shown.error().full());
}

std::optional<std::filesystem::path> SharedQueue::take() {
    std::lock_guard lock(mutex_);
    if (closed_.load()) return std::nullopt;
    return rx_.recv();  // nothing once closed (interrupted) or with no sender left
}

std::vector<std::filesystem::path> SharedQueue::close() {
    closed_.store(true);
    rx_.interrupt();               // the worker waiting in take() gives it up at once
    std::lock_guard lock(mutex_);  // and the others see the queue closed
    std::vector<std::filesystem::path> left;
    std::filesystem::path dir;
    while (rx_.try_recv(dir) == util::RecvStatus::Item) left.push_back(std::move(dir));
    return left;
}

void mark_interrupted(const std::filesystem::path& dir) {
    auto loaded = meeting::load(dir);
    if (!loaded) return;  // nothing there to process again
    auto marked = meeting::update_with(*loaded, [](model::MeetingMeta& meta) { meta.error = std::string(kInterrupted); });
    if (!marked) logger()->warn("cannot mark {} for processing at the next start: {}", loaded->meta.id, marked.error().full());
}

std::size_t worker_count(std::uint64_t parallel_jobs) {
    if (parallel_jobs == 0) return 4;
    return static_cast<std::size_t>(std::min<std::uint64_t>(parallel_jobs, 16));
}

void event_thread(util::Receiver<recorder::RecorderEvent> events, QueueSender queue, std::shared_ptr<Notifier> notifier,
                  std::function<recorder::Instant()> now) {
    std::optional<recorder::Instant> last_warning;
    while (auto event = events.recv()) {
        const auto settings = current_settings();
        i18n::set_ui_language(settings.ui_language);
        const bool on = settings.recording.notify;
        if (const auto* started = std::get_if<recorder::Started>(&*event)) {
            logger()->info("recording {} ({})", base::display(started->dir), started->app);
            if (on) {
                notify(*notifier, std::string(i18n::tr("Recording started")),
                       i18n::tr_args("Sorvik is recording your {app} meeting.", {{"app", started->app}}));
            }
        } else if (const auto* finished = std::get_if<recorder::Finished>(&*event)) {
            const std::string duration = util::format_duration(finished->duration_secs);
            if (finished->save_error) {
                // Its record still says "recording": nothing to process until it is saved.
                logger()->warn("recording {} not saved: {}", base::display(finished->dir), *finished->save_error);
                if (on) notify(*notifier, std::string(i18n::tr("Recording not saved")), *finished->save_error);
            } else if (finished->kept) {
                if (on) {
                    notify(*notifier, std::string(i18n::tr("Recording saved")),
                           i18n::tr_args("{duration} recorded. Writing the notes in the background.",
                                         {{"duration", duration}}));
                }
                if (settings.pipeline.auto_transcribe) queue.send(finished->dir);
            } else if (on) {
                notify(*notifier, std::string(i18n::tr("Recording discarded")),
                       i18n::tr_args("Only {duration} with almost no speech \u2014 too short to be a meeting. Use "
                                     "Record now to keep short calls.",
                                     {{"duration", duration}}));
            }
        } else if (const auto* warning = std::get_if<recorder::Warning>(&*event)) {
            const auto t = now();
            if (!last_warning || std::chrono::duration_cast<std::chrono::seconds>(t - *last_warning) > kWarningInterval) {
                notify(*notifier, "Sorvik", warning->message);
                last_warning = t;
            }
        }
    }
}

void processing_worker(std::shared_ptr<SharedQueue> queue, recorder::ProcessingList list, ProcessingProgress progress,
                       std::shared_ptr<Pipeline> pipeline, std::shared_ptr<Notifier> notifier, StopFlag stop) {
    for (;;) {
        const std::optional<std::filesystem::path> dir = queue->take();
        if (!dir) return;
        const auto settings = current_settings();
        if (!settings.pipeline.auto_transcribe) continue;
        auto loaded = meeting::load(*dir);
        if (!loaded) {
            logger()->warn("cannot open {}: {}", base::display(*dir), loaded.error().full());
            continue;
        }
        auto& m = *loaded;
        const std::string id = m.meta.id;
        if (meeting::is_busy(m)) {
            logger()->info("{} is already being processed", id);
            continue;
        }
        if (!pipeline) {
            // Nothing here can transcribe yet: say so on the meeting instead of pretending.
            // Its status already tells how far it got and stays as it is.
            logger()->info("{} is waiting for processing (no processing pipeline in this build)", id);
            meeting::append_log(m, "waiting for processing");
            continue;
        }
        {
            std::lock_guard lock(list->mutex);
            list->ids.push_back(id);
        }
        logger()->info("processing {}", id);
        const RunOptions options{.transcribe = true, .analyze = settings.pipeline.auto_analyze};
        const auto outcome = pipeline->process_meeting(settings, m, options, [&](std::string_view step, double fraction) {
            std::lock_guard lock(progress->mutex);
            progress->steps[id] = {std::string(step), fraction};
        });
        {
            std::lock_guard lock(list->mutex);
            std::erase(list->ids, id);
        }
        {
            std::lock_guard lock(progress->mutex);
            progress->steps.erase(id);
        }
        if (outcome) {
            logger()->info("processed {}", id);
            // The note of an earlier stop asked for this run; left standing, it would send the
            // meeting through again at every start and show as its error.
            if (auto done = meeting::load(*dir); done && done->meta.error == kInterrupted)
                if (auto cleared = meeting::update_with(*done, [](model::MeetingMeta& meta) { meta.error.reset(); }); !cleared)
                    logger()->warn("cannot clear the retry note of {}: {}", id, cleared.error().full());
            if (settings.recording.notify && settings.pipeline.auto_analyze) {
                auto again = meeting::load(*dir);
                notify(*notifier, std::string(i18n::tr("Meeting notes ready")), again ? meeting::display_title(*again) : id);
            }
        } else if (outcome.error().has(ErrorKind::Cancelled)) {
            logger()->info("processing {} cancelled", id);
            // Not the user's cancel but the service stopping: the next start takes it up again.
            if (stop && stop->load()) mark_interrupted(*dir);
        } else {
            const std::string text = outcome.error().full();
            logger()->error("processing {} failed: {}", id, text);
            if (settings.recording.notify) {
                notify(*notifier, std::string(i18n::tr("Writing the notes failed")),
                       std::string(base::utf8_prefix(text, 200)));
            }
        }
    }
}

}  // namespace sorvik::daemon
