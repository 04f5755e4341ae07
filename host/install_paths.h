// Where zbmenu finds the files it ships with, wherever it was put: beside
// the program in the build tree, or in PREFIX/share/zbmenu when installed,
// found from the program's own path so that any prefix works. And the
// user's own copy of the demo installation, which a session can write to
// (the menu writes ZBTMP.BAT and RES.COM into its folder), unlike the
// installed one. Allocates the paths it returns.
#pragma once

#include <string>

// The folder of the shared files: PREFIX/share/zbmenu for an installed
// program, the build folder for one run where it was built; empty when
// neither holds the demo installation.
std::string sharedFilesFolder();

// The user's copy of the demo installation: $XDG_DATA_HOME/zbmenu/demo, or
// ~/.local/share/zbmenu/demo. Made from the shipped demo on first use; a
// file already there is never replaced, so the user's menu and icons stay
// and files new in the shipped demo arrive. False with a message when there
// is no shipped demo or the copy cannot be made.
bool prepareUserDemo(std::string& folder, std::string& error);
