// The entry of the full program, the library `sorvik` loads for every command line that is
// neither quick (main/quick.cpp) nor the service, and the service loads for its first meeting.
#include "cli/service_cmd.hpp"
#include "main/startup.hpp"

extern "C" __attribute__((visibility("default"))) int sorvik_full_main(int argc, char** argv) {
    return sorvik::main::main(argc, argv);
}

extern "C" __attribute__((visibility("default"))) void sorvik_full_pipeline(
    std::shared_ptr<sorvik::daemon::Pipeline>* out) {
    *out = sorvik::cli::detail::service_pipeline();
}
