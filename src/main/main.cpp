#include "main/startup.hpp"

int main(int argc, char** argv) { return sorvik::main::main(argc, argv); }
