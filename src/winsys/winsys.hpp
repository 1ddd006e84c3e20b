// Facilities the operating system keeps: registry facts, known folders, console binding,
// processes (listing, tree ending, program lookup, running child programs), preferred interface
// languages. Each has its own header; this one gathers them for callers that use several.
//
// The interfaces are those of the Windows facilities; the implementations in the *_posix.cpp
// files use the Linux facility that does the same job (XDG folders, /proc, process groups,
// isatty, the locale variables) or, for the registry, a store that tests can fill.
#pragma once

#include "winsys/console.hpp"
#include "winsys/folders.hpp"
#include "winsys/languages.hpp"
#include "winsys/platform.hpp"
#include "winsys/process.hpp"
#include "winsys/registry.hpp"
