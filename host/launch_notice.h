// What the user is told when a launch from the menu went wrong: the batch
// file the menu wrote met a program, folder or drive that is not there.
// The menu has ended by then and its state is gone, so the entry is found
// again from what it left behind: the data file and ZBTMP.BAT, matched by
// the menu's own launch text. Depends on the menu's launch text and the
// data file's layout; allocates the notice's texts.
#pragma once

#include <string>
#include <string_view>

#include "data/menu_data.h"

constexpr char kLaunchBatchFile[] = "ZBTMP.BAT";

struct LaunchNotice {
    int page = 0, place = 0;    // the entry, 1..4 and 1..25; 0 when no entry of the data file wrote the batch file
    std::string title;          // the entry's Title, UTF-8; empty without an entry
    std::string message;        // DOS's words: "Bad command or file name", "Invalid directory", ...
    std::string missing;        // what was not there, UTF-8: "DOOM.EXE", "C:\GAMES\DOOM", "Q:"

    // For the window's title: "Doom: Bad command or file name (DOOM.EXE)".
    std::string shortText() const;
    // For standard error: "the launch of page 1, place 3, "Doom" failed:
    // Bad command or file name (DOOM.EXE is not there)".
    std::string longText() const;
};

// The entry (0..99, page by page) whose launch writes this batch text with
// some parameters, the first such; -1 when none does.
int launchedEntry(const MenuData& data, std::string_view batchText);

// The notice for a failure in the batch file: the entry is looked for
// when the data set and the batch text could be read (data may be null).
LaunchNotice launchNotice(const MenuData* data, std::string_view batchText, std::string_view message,
                          std::string_view missing);
