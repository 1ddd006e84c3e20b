/*
 * Hands the process entry over to the launcher namespace's own main.
 */
#include "launcher/launcher.hpp"

int main(int argc, char** argv) { return sorvik::launcher::main(argc, argv); }
