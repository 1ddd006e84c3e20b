/*
 * Hands the command line to start() and exits with its status.
 */
#include "main/startup.hpp"

int main(int argc, char** argv) { return sorvik::main::start(argc, argv); }
