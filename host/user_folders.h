// Where the host side puts the user's own files: F12's screenshots go to
// the desktop's pictures folder, never into a DOS drive's folder, whose
// listing the programs would then show. Toolkit-free, so the rule is
// tested without a window. Depends on the environment and the file
// system; allocates the paths it returns.
#pragma once

#include <string>
#include <vector>

// The folder F12's shots go to, made if needed: zbmenu in the pictures
// folder, which is $XDG_PICTURES_DIR, else the one user-dirs.dirs in
// $XDG_CONFIG_HOME (~/.config) names, else ~/Pictures where it exists;
// without any of these the current folder, then the home folder, then the
// temporary one. A place that is one of the drives' folders, or inside
// one, is passed over. Empty, with the reason in *error, when the folder
// cannot be made.
std::string screenshotFolder(const std::vector<std::string>& driveFolders, std::string* error);
