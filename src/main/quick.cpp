// The program's quick start: the quick commands here, the service and every other command line in
// the libraries beside the program, which are loaded only then.
#include "main/startup.hpp"

#include <dlfcn.h>

#include <cstdio>
#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "base/error.hpp"
#include "winsys/process.hpp"

namespace sorvik::main {

Part part_for(int argc, char** argv) {
    // Skips the program's own name; with argc 0 the range stays empty instead of beginning past
    // its end.
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    const auto parsed = cli::parse(args);
    // Help, version and a command line that does not parse need no library: run_program parses
    // again and ends the process there.
    if (std::holds_alternative<cli::ParseExit>(parsed)) return Part::Quick;
    const cli::Cli& cli = std::get<cli::Cli>(parsed);
    if (cli::is_quick(cli)) return Part::Quick;
    if (cli.command && std::holds_alternative<cli::cmd::Daemon>(*cli.command)) return Part::Service;
    return Part::Full;
}

bool runs_quick(int argc, char** argv) { return part_for(argc, argv) == Part::Quick; }

Result<void*> load_beside(std::string_view file, const char* symbol) {
    const auto self = SORVIK_TRY(winsys::own_program_file());
    const std::string path = (self.parent_path() / file).string();
    // RTLD_NOW makes a function missing from the library fail here, with a message, rather than
    // midway through a command. RTLD_LOCAL keeps its symbols from satisfying libraries loaded
    // later.
    void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) return fail_fmt("cannot load {}: {}", base::display(path), ::dlerror());
    // Never unloaded: it runs until the process ends.
    void* found = ::dlsym(library, symbol);
    if (!found) return fail_fmt("cannot load {}: {}", base::display(path), ::dlerror());
    return found;
}

namespace {

int run_entry(std::string_view file, const char* symbol, int argc, char** argv) {
    auto entry = load_beside(file, symbol);
    if (!entry) {
        // Goes straight to standard error, because run_program, which installs logging, has not
        // run in this process yet.
        fmt::print(stderr, "error: {}\n", entry.error().full());
        return 1;
    }
    // dlsym gives an untyped address, so the exported function must have exactly this signature
    // and C linkage.
    return reinterpret_cast<int (*)(int, char**)>(*entry)(argc, argv);
}

}  // namespace

int run_full(int argc, char** argv) { return run_entry(kFullProgramFile, kFullProgramEntry, argc, argv); }

int run_service(int argc, char** argv) { return run_entry(kServiceProgramFile, kServiceProgramEntry, argc, argv); }

int start(int argc, char** argv) {
    // The command line is parsed here just to pick the part; the chosen part receives argc and
    // argv unchanged and parses them itself.
    switch (part_for(argc, argv)) {
    case Part::Quick: return run_program(argc, argv, cli::run_quick);
    case Part::Service: return run_service(argc, argv);
    case Part::Full: break;
    }
    return run_full(argc, argv);
}

}  // namespace sorvik::main
