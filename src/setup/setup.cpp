#include "setup/setup.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <system_error>

#include "autostart/autostart.hpp"
#include "util/log.hpp"
#include "winsys/process.hpp"

extern char** environ;

namespace sorvik::setup {
namespace {

namespace fs = std::filesystem;

Status open_with_default_handler(const std::string& target) {
    winsys::Command command{.program = "xdg-open", .args = {target}};
    auto out = SORVIK_TRY(winsys::run_with_timeout(command, std::nullopt, winsys::Seconds(30)));
    if (!out.success) return fail_msg(out.stderr.empty() ? "no handler could open it" : out.stderr);
    return {};
}

Result<fs::path> current_exe() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return fail(ErrorChain::os(ec));
    return exe;
}

Progress debug_progress() {
    return [](const std::string& label, double percent) {
        util::log::get("sorvik::health")->debug("{}: {:.0f}%", label, percent);
    };
}

Status missing_service(const char* what) { return fail_fmt("{} is not available in this build", what); }

}  // namespace

Status spawn_detached(const fs::path& program, const std::vector<std::string>& args) {
    // Everything the children use is made before fork: after it only async-signal-safe calls run.
    std::vector<std::string> argv_text{program.string()};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string path = program.string();

    // The grandchild reports a failed exec through this pipe; a successful exec closes it.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return fail(ErrorChain::os_errno(errno));
    const pid_t child = fork();
    if (child < 0) {
        const int e = errno;
        close(report[0]);
        close(report[1]);
        return fail(ErrorChain::os_errno(e));
    }
    if (child == 0) {
        // The middle process ends at once, so the program is adopted by init and never
        // left as a zombie of ours.
        close(report[0]);
        setsid();
        const pid_t grandchild = fork();
        if (grandchild != 0) _exit(grandchild < 0 ? 1 : 0);
        const int null_fd = open("/dev/null", O_RDWR);
        if (null_fd >= 0) {
            dup2(null_fd, 0);
            dup2(null_fd, 1);
            dup2(null_fd, 2);
            if (null_fd > 2) close(null_fd);
        }
        execve(path.c_str(), argv.data(), environ);
        const int e = errno;
        (void)!write(report[1], &e, sizeof e);
        _exit(127);
    }
    close(report[1]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    int exec_errno = 0;
    ssize_t n;
    while ((n = read(report[0], &exec_errno, sizeof exec_errno)) < 0 && errno == EINTR) {
    }
    close(report[0]);
    if (n == static_cast<ssize_t>(sizeof exec_errno)) return fail(ErrorChain::os_errno(exec_errno));
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return fail_msg("could not start a detached process");
    return {};
}

Status run(const FixAction& action, const FixServices& services) {
    struct Visitor {
        const FixServices& s;
        Status operator()(const fix::Open& a) const {
            Status r = s.open_target ? s.open_target(a.target) : open_with_default_handler(a.target);
            if (!r) return fail(std::move(r.error()).context("opening " + a.target));
            return {};
        }
        Status operator()(const fix::CheckAgain&) const { return {}; }
        Status operator()(const fix::TestSystemAudio&) const {
            if (!s.system_audio_test) return missing_service("the system-audio test");
            return s.system_audio_test();
        }
        Status operator()(const fix::Download& a) const {
            const Progress progress = debug_progress();
            if (a.model == "vad") {
                if (!s.ensure_vad_model) return missing_service("the voice-activity model download");
                return s.ensure_vad_model(progress);
            }
            if (a.model == "speaker") {
                if (!s.ensure_speaker_model) return missing_service("the speaker model download");
                return s.ensure_speaker_model(progress);
            }
            if (!s.ensure_whisper_model) return missing_service("the Whisper model download");
            return s.ensure_whisper_model(a.model, progress);
        }
        Status operator()(const fix::EnableAutostart&) const {
            return s.enable_autostart ? s.enable_autostart() : autostart::enable();
        }
        Status operator()(const fix::StartService&) const {
            Status r;
            if (s.start_service) {
                r = s.start_service();
            } else {
                auto exe = SORVIK_TRY(current_exe());  // the system's error as it is
                r = spawn_detached(exe, {"app", "--hidden"});
            }
            if (!r) return fail(std::move(r.error()).context("starting Sorvik in the background"));
            return {};
        }
        Status operator()(const fix::HandledByWindow&) const { return fail_msg("handled by the UI"); }
    };
    return std::visit(Visitor{services}, action);
}

}  // namespace sorvik::setup
