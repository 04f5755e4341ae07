// zbdata scan: menu entries made from a folder tree of DOS programs, one
// for each program folder, put in the free places of a data set. The tree
// is a drive's folder, whose host names DOS sees as 8.3 names or their
// aliases; what DOS cannot see in it is passed over and said so. Depends on the data file's layout, the
// generic icons' names and the virtual PC's rule for host names; runs on
// the host. Allocates the lists of what it found and did.
#pragma once

#include <string>
#include <vector>

#include "data/menu_data.h"

// What became of each program, or folder, the scan met.
struct ScanResult {
    struct Added {
        int page, place;      // 1..4, 1..25
        std::string title;    // the entry's fields, as written
        std::string icon;
        std::string dosPath;  // "C:\GAMES\DOOM\DOOM.EXE"
        std::string aliasOf;  // the program's host name when its DOS name is an alias
    };
    struct Skipped {
        std::string what;     // the DOS path, or the host path where there is none
        std::string why;
    };
    std::vector<Added> added;
    std::vector<Skipped> skipped;
};

// Scans the host folder `root`, the root of drive `drive` ('C'), and adds
// the entries to the free places of `data` (all five fields empty), in
// order, leaving every other entry as it was. Throws Failure when the
// folder cannot be read.
ScanResult scanPrograms(const std::string& root, char drive, MenuData& data);
