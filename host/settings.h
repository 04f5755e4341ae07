// zbmenu's settings: the machine and the window, as the command line and
// the settings file give them. One table (settings.cpp) names every
// setting once; an option --KEY VALUE of the command line and a line
// "KEY = VALUE" of the file go through the same row, so they take the same
// values and say the same things about a wrong one. Drives are the one
// setting of many lines: "--drive L=DIR", or "L = DIR" in the file's
// [drives] section.
//
// The file is outside input: it is read whole (at most kSettingsFileBytes),
// a bad line is reported with the file's name and its line number, and no
// line runs anything. Relative paths in it (drives, the soundfont, the
// printer's file or folder) are taken from the file's own folder, "~/"
// from the home folder, so the file means the same from wherever zbmenu
// starts.
//
// Depends on the machine's settings and the window's options; allocates
// what the settings and the file's text hold.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "host/sdl_frontend.h"
#include "platform/machine.h"

struct Settings {
    MachineSettings machine;
    WindowOptions window;
    bool printerChosen = false;        // false: pdf in a window, none headless
    bool hostProgramsChosen = false;   // false: off, or menu for the demo
};

// A settings file's size bound: a few hundred bytes in use.
constexpr std::size_t kSettingsFileBytes = 64 * 1024;

// How a row is given on the command line.
enum class SettingForm : unsigned char {
    value,   // --KEY VALUE
    flag,    // --KEY alone, meaning "on"; the file says on or off
};

// The row of the table for an option's name without its "--", or null
// when it is no setting (the session's own options: --headless, --run...).
struct Setting;
const Setting* findSetting(const std::string& key);
SettingForm settingForm(const Setting& s);

// Sets one setting to a value given on the command line (name is how the
// message names it: "--memory"). False with error set to a whole message.
bool applySetting(const Setting& s, const std::string& value, Settings& settings, std::string& error,
                  const std::string& name);

// What reading a settings file found.
struct SettingsFileRead {
    bool read = false;                  // the file was there and was read
    // "FILE:LINE: message", in the file's order: an error stops the
    // session before it starts; a line that is no error (an unknown key)
    // is passed over.
    struct Problem {
        std::string text;
        bool error;
    };
    std::vector<Problem> problems;
    bool ok() const {
        for (const Problem& p : problems)
            if (p.error) return false;
        return true;
    }
    // Lines this version does not know (unknown keys and sections), as
    // written, each after the section header it stood under ("" at the
    // top): a rewrite keeps them.
    struct KeptLine {
        std::string section;
        std::string text;
    };
    std::vector<KeptLine> unknown;
    std::vector<std::string> comments;  // the file's comment lines, as written
};

// The file's settings applied to settings, line by line. A file that is
// not there is no error when mustExist is false (the default file).
// applyLines false reads the file only for what a rewrite keeps.
SettingsFileRead readSettingsFile(const std::string& path, bool mustExist, Settings& settings,
                                  bool applyLines = true);

// The text of a settings file holding these settings: every setting with a
// comment line above it saying what it is, those left at their default as
// a commented-out line; then the kept lines.
std::string settingsFileText(const Settings& settings, const std::vector<SettingsFileRead::KeptLine>& kept);

// Writes that text to path atomically (a whole new file renamed over the
// old; a link is followed to the file it names), making its folder when
// missing. False with error set.
bool writeSettingsFile(const std::string& path, const std::string& text, std::string& error);

// $XDG_CONFIG_HOME/zbmenu/zbmenu.conf, else ~/.config/zbmenu/zbmenu.conf.
std::string defaultSettingsPath();

// Every setting's key, in the table's order, for --help and the manual.
std::vector<std::string> settingKeys();
