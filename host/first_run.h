// A menu folder made ready for a first run: the restart file ZB.BAT that
// every launch ends with, a data file whose settings suit a new user
// (pause on return, the click on the PC speaker) and the generic icons.
// zbmenu --init makes them, and a window session started on a folder with
// neither a data file nor a restart file asks whether to (the question
// itself is the window's; whether to ask is decided here, without it).
// Nothing that exists is replaced: each file is made only where DOS would
// see none by its name. Depends on the data file's layout, the generic
// icons and the host's file system; allocates the lists it reports.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "data/menu_data.h"

// What the launch expects of the installation: found through PATH, it
// starts the menu in the folder of its data file, which is C:'s root.
constexpr char kRestartFile[] = "ZB.BAT";
constexpr std::string_view RESTART_BATCH = "@ECHO OFF\r\nC:\r\nCD\\\r\nZBMENU\r\n";

// A new menu: 100 empty entries, "Pause on return" on (a program's last
// words stay until a key), the click on the PC speaker at the demo's
// timbre and volume, no dimmer.
void newMenuData(MenuData& data);

// Whether the host folder holds a file that DOS sees by this name: host
// names are matched without regard to case, as DOS matches them.
bool holdsDosFile(const std::string& folder, std::string_view dosName);

struct FolderSetUp {
    std::vector<std::string> made;    // the files made, by their DOS names
    std::vector<std::string> kept;    // the ones already there, left as they were
    std::string error;                // why the rest was not made; empty when all went well
};

// Makes what the folder lacks: ZB.BAT, ZBMENU.DAT, then the generic
// icons. Each file is written whole beside its place and only then put
// there, and never over a file that has come meanwhile.
FolderSetUp setUpMenuFolder(const std::string& folder);
// The report for standard error: what was made and what was kept.
std::string setUpReport(const std::string& folder, const FolderSetUp& s);

// What decides the first run's question.
struct FirstRunFacts {
    bool window = false;          // a window session; a headless one never asks
    bool menuFirst = false;       // the first program is the menu, not --run's other one
    bool hasDataFile = false;     // C: holds ZBMENU.DAT
    bool hasRestart = false;      // C: holds ZB.BAT
};
bool asksToSetUp(const FirstRunFacts& f);
// The facts of a session on this C: folder with this first program.
FirstRunFacts firstRunFacts(const std::string& folder, bool window, std::string_view program);

// The question's words, and its two answers, the first the one to set up.
constexpr char SET_UP_TITLE[] = "Z.B. Menu: a new menu folder";
constexpr char SET_UP_BUTTON[] = "Set up a menu here";
constexpr char START_WITHOUT_BUTTON[] = "Start without";
std::string setUpQuestion(const std::string& folder);
