// The entry of the service program, the library `sorvik` loads for `sorvik daemon`. Its workers
// process meetings through the full program's pipeline, which it loads for the first meeting
// they take: an idle service never holds the libraries only processing needs.
#include "main/startup.hpp"

#include <memory>
#include <mutex>
#include <variant>

#include "audio/platform/platform.hpp"
#include "daemon/daemon.hpp"

namespace sorvik::main {

namespace {

// The full program's pipeline, loaded when the first meeting is processed. A full program that
// cannot be loaded fails that meeting's run (its status stays as it was, so the next start takes
// it up again) and is tried again for the next one.
class LoadingPipeline final : public daemon::Pipeline {
public:
    Status process_meeting(const config::Config& config, const meeting::MeetingEntry& m,
                           const daemon::RunOptions& options, const daemon::ProgressFn& progress) override {
        const std::shared_ptr<daemon::Pipeline> full = SORVIK_TRY(loaded());
        return full->process_meeting(config, m, options, progress);
    }

private:
    Result<std::shared_ptr<daemon::Pipeline>> loaded() {
        std::lock_guard lock(mutex_);
        if (!full_) {
            void* entry = SORVIK_TRY(load_beside(kFullProgramFile, kFullPipelineEntry));
            std::shared_ptr<daemon::Pipeline> made;
            reinterpret_cast<void (*)(std::shared_ptr<daemon::Pipeline>*)>(entry)(&made);
            if (!made) return fail_fmt("{} has no processing pipeline", kFullProgramFile);
            full_ = std::move(made);
        }
        return full_;
    }

    std::mutex mutex_;
    std::shared_ptr<daemon::Pipeline> full_;
};

Status run_service_command(const cli::Cli& cli) {
    if (!cli.command || !std::holds_alternative<cli::cmd::Daemon>(*cli.command))
        return fail_fmt("only `daemon` runs in {}", kServiceProgramFile);
    return daemon::run_guarded(daemon::ServiceOptions{.open_backend = audio::platform::open_backend,
                                                      .pipeline = std::make_shared<LoadingPipeline>()});
}

}  // namespace

int service_main(int argc, char** argv) { return run_program(argc, argv, run_service_command); }

}  // namespace sorvik::main

extern "C" __attribute__((visibility("default"))) int sorvik_service_main(int argc, char** argv) {
    return sorvik::main::service_main(argc, argv);
}
