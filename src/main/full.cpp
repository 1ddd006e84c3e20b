/*
 * Runs the shared start-up routine with cli::run as its command handler.
 */
#include "main/startup.hpp"

namespace sorvik::main {

int main(int argc, char** argv) { return run_program(argc, argv, cli::run); }

}  // namespace sorvik::main
