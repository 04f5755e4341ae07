// zbmenu's own screenshots of its window (F12, "zbmenu-...-N.png" in the
// pictures folder's zbmenu folder), taken on a virtual display until one
// shows what a test waits for. A test gives zbmenu a pictures folder of its
// own (picturesEnvironment). Header only.
#pragma once

#include <dirent.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "host/screenshot.h"
#include "tests/x_display.h"

// zbmenu's pictures folder is given to it in its environment; its shots
// land in the zbmenu folder there. It must lie outside every drive's
// folder, which F12 never writes into.
inline std::string picturesEnvironment(const std::string& picturesFolder) {
    return "XDG_PICTURES_DIR=" + picturesFolder;
}
inline std::string windowShotFolder(const std::string& picturesFolder) { return picturesFolder + "/zbmenu"; }

inline std::vector<std::string> windowShotNames(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            if (n.rfind("zbmenu-", 0) == 0 && n.size() > 4 && n.substr(n.size() - 4) == ".png") names.push_back(n);
        }
        closedir(d);
    }
    return names;
}

// The shot with the highest serial number, the one after the last "-";
// empty when there is none.
inline std::string newestWindowShot(const std::string& folder) {
    std::string best;
    int bestSerial = -1;
    for (const std::string& n : windowShotNames(folder)) {
        int serial = std::atoi(n.substr(n.rfind('-') + 1).c_str());
        if (serial > bestSerial) {
            bestSerial = serial;
            best = n;
        }
    }
    return best.empty() ? "" : folder + "/" + best;
}

// Presses F12 until a shot in the pictures folder meets the test, or the
// time is up; the last shot read is left in *last.
inline bool windowShotWhere(const VirtualDisplay& display, const std::string& picturesFolder,
                            const std::function<bool(const Frame&)>& test, Frame* last,
                            std::chrono::steady_clock::duration limit) {
    const std::string folder = windowShotFolder(picturesFolder);
    using namespace std::chrono_literals;
    using Clock = std::chrono::steady_clock;
    auto end = Clock::now() + limit;
    while (Clock::now() < end) {
        std::size_t before = windowShotNames(folder).size();
        display.xdotool("key --delay 20 F12");
        auto shotEnd = Clock::now() + 5s;
        while (windowShotNames(folder).size() == before && Clock::now() < shotEnd) std::this_thread::sleep_for(20ms);
        std::string path = newestWindowShot(folder);
        // The file may still be being written: read it until it parses.
        Frame f;
        for (int tries = 0; tries < 50 && !path.empty() && !readPng(path, f, nullptr); ++tries)
            std::this_thread::sleep_for(20ms);
        if (f.width > 0) {
            *last = f;
            if (test(f)) return true;
        }
        std::this_thread::sleep_for(100ms);
    }
    return false;
}
