#pragma once

namespace tbr {

// Call first thing in main. Windows: from here on, libraries that the program or a
// library of it loads by name come from System32 or the program's own folder only, never
// from the current folder or PATH (a program run from a Downloads folder must not pick up
// a stray DLL). Linux: the dynamic loader searches the system's folders already; nothing
// to do.
void RestrictLibrarySearch();

}  // namespace tbr
