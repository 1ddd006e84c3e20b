// The program's quick start: the quick commands here, every other command line in the full
// program, which is loaded only then.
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

bool runs_quick(int argc, char** argv) {
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    const auto parsed = cli::parse(args);
    if (std::holds_alternative<cli::ParseExit>(parsed)) return true;
    return cli::is_quick(std::get<cli::Cli>(parsed));
}

int run_full(int argc, char** argv) {
    // Beside this program's file, wherever it was started from and whatever name it has.
    auto self = winsys::own_program_file();
    if (!self) {
        fmt::print(stderr, "error: {}\n", self.error().full());
        return 1;
    }
    const std::string file = (self->parent_path() / kFullProgramFile).string();
    void* full = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!full) {
        fmt::print(stderr, "error: cannot load {}: {}\n", base::display(file), ::dlerror());
        return 1;
    }
    // Never unloaded: it runs until the process ends.
    auto* entry = reinterpret_cast<int (*)(int, char**)>(::dlsym(full, kFullProgramEntry));
    if (!entry) {
        fmt::print(stderr, "error: cannot load {}: {}\n", base::display(file), ::dlerror());
        return 1;
    }
    return entry(argc, argv);
}

int start(int argc, char** argv) {
    if (runs_quick(argc, argv)) return run_program(argc, argv, cli::run_quick);
    return run_full(argc, argv);
}

}  // namespace sorvik::main
