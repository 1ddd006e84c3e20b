// The entry of the full program, the library `sorvik` loads for every command line that is not
// quick (main/quick.cpp).
#include "main/startup.hpp"

extern "C" __attribute__((visibility("default"))) int sorvik_full_main(int argc, char** argv) {
    return sorvik::main::main(argc, argv);
}
