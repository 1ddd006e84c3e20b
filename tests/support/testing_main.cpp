// The main of every test program: the tests, or a hidden subcommand the test program answers in
// the place of `sorvik` (see serve_subcommand).
#include <cstdlib>
#include <map>
#include <string_view>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/testing.hpp"

namespace sorvik::testing {
namespace {

std::map<std::string, Subcommand>& served() {
    static std::map<std::string, Subcommand> subcommands;
    return subcommands;
}

}  // namespace

bool serve_subcommand(std::string name, Subcommand run) {
    served()[std::move(name)] = std::move(run);
    return true;
}

}  // namespace sorvik::testing

int main(int argc, char** argv) {
    // The program finds the runtime beside its own file; a test program is elsewhere.
    ::setenv("SORVIK_ONNXRUNTIME_LIB", SORVIK_TEST_ONNXRUNTIME, 0);
    if (argc >= 2 && std::string_view(argv[1]).starts_with("__")) {
        const auto& subcommands = sorvik::testing::served();
        const auto found = subcommands.find(argv[1]);
        if (found == subcommands.end()) return 127;
        return found->second(std::vector<std::string>(argv + 2, argv + argc));
    }
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
