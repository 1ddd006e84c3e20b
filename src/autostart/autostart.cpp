/*
 * Turns start at login on and off and brings its entry up to date when the program starts. The
 * functions taking a StartupStore hold the logic; the overloads without one supply the platform's
 * store and the path of the running executable. Each operation first builds a Registration from a
 * name and that path, which the store then queries, writes or removes.
 */
#include "autostart/autostart.hpp"

#include <fmt/format.h>

#include <system_error>

#include "util/text.hpp"

namespace sorvik::autostart {

namespace fs = std::filesystem;

Result<Registration> registration_for(std::string_view name, std::string program) {
    // An empty program is what current_program_text() returns on failure, so it is refused here
    // before it can reach a store.
    if (name.empty() || program.empty()) return fail_msg("configuring autostart");
    return Registration{std::string(name), std::move(program), {"app", "--hidden"}};
}

namespace {

Result<fs::path> current_exe() {
    std::error_code ec;
    fs::path p = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return fail(ErrorChain::os(ec).context("locating the sorvik executable"));
    return p;
}

std::string program_text(const fs::path& exe) {
    // Falls back to the path as it was read when no stripped form is available.
    auto canonical = util::strip_verbatim_prefix(exe);
    return canonical ? canonical->string() : exe.string();
}

// A development build never touches start at login: a build output folder holds "target", and
// our own CMake build folders are named "build".
bool development_build(const std::string& program) {
    // "build" has to be a whole folder name: "/src/build/app" matches, "/src/builder/app" does
    // not. "target" matches anywhere in the path.
    return program.find("target") != std::string::npos || program.find("/build/") != std::string::npos ||
           program.find("\\build\\") != std::string::npos;
}

}  // namespace

std::string current_program_text() {
    auto exe = current_exe();
    return exe ? program_text(*exe) : std::string();
}

Result<Registration> launcher(std::string_view name) {
    auto exe = SORVIK_TRY(current_exe());
    return registration_for(name, program_text(exe));
}

bool is_enabled(StartupStore& store, const std::string& program) {
    auto r = registration_for(kAppName, program);
    if (!r) return false;
    auto q = store.query(*r);
    // A failed query counts as not enabled.
    return q && *q;
}

Status enable(StartupStore& store, const std::string& program) {
    auto r = SORVIK_TRY(registration_for(kAppName, program));
    if (auto w = store.write(r); !w) return fail(std::move(w.error()).context("enabling autostart"));
    return {};
}

Status disable(StartupStore& store, const std::string& program) {
    auto r = SORVIK_TRY(registration_for(kAppName, program));
    if (auto w = store.remove(r); !w) return fail(std::move(w.error()).context("disabling autostart"));
    return {};
}

// Returns true only when an entry under the former name was found and the new one was written. An
// entry already under the current name is rewritten, but the result is false. With no entry at all
// nothing is written, so a user's choice to leave autostart off is kept.
bool reconcile(StartupStore& store, const std::string& program) {
    if (development_build(program)) return false;
    if (auto former = registration_for(kFormerAppName, program)) {
        auto q = store.query(*former);
        if (q && *q) {
            (void)store.remove(*former);  // errors are discarded: the new entry matters
            auto current = registration_for(kAppName, program);
            return current && store.write(*current).has_value();
        }
    }
    if (is_enabled(store, program)) {
        if (auto current = registration_for(kAppName, program)) (void)store.write(*current);
    }
    return false;
}

bool is_enabled() {
    const std::string program = current_program_text();
    if (program.empty()) return false;
    return is_enabled(*platform_store(), program);
}

Status enable() {
    // Unlike is_enabled(), which answers false, this reports an executable path that cannot be
    // read as an error.
    auto r = SORVIK_TRY(launcher(kAppName));
    return enable(*platform_store(), r.program);
}

Status disable() {
    auto r = SORVIK_TRY(launcher(kAppName));
    return disable(*platform_store(), r.program);
}

// An empty program text is harmless here: no registration can be built from it, so the result is
// false and the store is not changed.
bool reconcile() { return reconcile(*platform_store(), current_program_text()); }

}  // namespace sorvik::autostart
