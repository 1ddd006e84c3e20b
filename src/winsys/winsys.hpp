// Facilities the operating system keeps: registry facts, known folders, console binding,
// process listing and process-tree ending, preferred interface languages.
#pragma once
namespace sorvik::winsys {}
