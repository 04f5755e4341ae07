// The parts of the program that are loaded only when a session needs them:
// the General MIDI synthesizer (FluidSynth and the sound and file libraries
// behind it) and the window (SDL and the display libraries behind it). Each
// is a module the build puts in modules/ next to the programs; leaving them
// out of the programs themselves keeps a headless start to a few
// milliseconds, where loading their libraries took most of it.
//
// A module exports one C function that returns its table of entries.
// Allocates nothing; a loaded module stays for the life of the process.
#pragma once

#include <string>

// The module's table, loaded on first use: the named entry of the module
// file, looked for where the build says the modules are from the running
// program's folder (modules/ beside it, unless an installation puts them
// elsewhere), then in the build's modules folder. Null, with the reason in
// *why, when it cannot be loaded; a later call tries again.
const void* loadModuleTable(const char* fileName, const char* entry, std::string* why);
