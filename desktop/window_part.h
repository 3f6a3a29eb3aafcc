// The window part of CorvalinDesktop: the shared library with the main window, its dialogs and every
// conversion that needs Qt Gui or a window (window_main.cpp), which the program loads only when the
// command line asks for more than a conversion run with Qt Core alone, so that such a conversion loads
// neither Qt Gui nor Qt Widgets nor what they bring (the window system, fonts, D-Bus, GL).
//
// The library is looked for beside the program, then in the lib folder beside the program's folder (an
// install's bin/ and lib/), as found from the program's own file (/proc/self/exe): never along the
// environment's library path nor in the current folder.
#pragma once

#include <string>

namespace corvalin {

// The file name of the library.
const char* WindowPartName();

// The entry point `symbol` of the window part, the library loaded on the first call; null when the library
// cannot be loaded or lacks the entry point, after one line on standard error naming the library and why
// ("CorvalinDesktop: The window library <path> could not be loaded: <reason>").
void* WindowPartEntry(const char* symbol);

}  // namespace corvalin
