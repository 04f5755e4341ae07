// What the tests of the menu and its editors share: ZBMENU.DAT written
// from a MenuData, a headless session with a user at it, the menu started
// on it and run until it waits, each editor entered as the user enters
// it, and readers of the screen and the files back. A test looks at what
// the program shows; for what a run keeps and never shows (the
// clipboards, the current page, MenuData before it is saved) the menu runs
// here as ZBMENU.EXE through an entry of the harness's own, the real
// program over a record the harness keeps a hand on while it runs.
// Depends on the headless session and driver and on the menu's entry;
// allocates the session and, through the program, the run's record.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

#include "data/menu_data.h"
#include "display/icon_cells.h"
#include "host/headless_driver.h"
#include "host/session.h"
#include "platform/machine.h"
#include "run/run_record.h"
#include "shell/menu.h"
#include "tests/test_support.h"

namespace menu_test {

// ---------------------------------------------------------------- the data file

inline std::vector<uint8_t> bytesOf(const MenuData& d) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&d);
    return {p, p + sizeof d};
}

// As the program starts with it: every entry blank, the settings' defaults.
inline MenuData blankMenu() {
    MenuData d;
    setDefaultMenuData(d);
    return d;
}

// Byte for byte the image the menu reads, at any host path.
inline void writeMenuFile(const std::string& path, const MenuData& d) { writeHostFile(path, bytesOf(d)); }
// ZBMENU.DAT in the drive's folder.
inline void writeMenu(const TempDir& dir, const MenuData& d = blankMenu()) { writeMenuFile(dir.file("ZBMENU.DAT"), d); }

// A blank menu with one entry filled in, the icon named or none.
inline MenuData menuWithEntry(int page, int entry, const char* drive, const char* path, const char* name,
                              const char* icon = "") {
    MenuData d = blankMenu();
    MenuEntry& e = entryOf(d, page, entry);
    setField(e.Drive, drive);
    setField(e.Path, path);
    setField(e.Name, name);
    setField(e.Icon, icon);
    return d;
}

// ---------------------------------------------------------------- files read back

inline std::string fileText(const TempDir& dir, const std::string& name) {
    std::vector<uint8_t> bytes = readHostFile(dir.file(name));
    return {bytes.begin(), bytes.end()};
}

inline bool fileExists(const TempDir& dir, const std::string& name) {
    struct stat st;
    return stat(dir.file(name).c_str(), &st) == 0;
}

// ---------------------------------------------------------------- the running record

namespace detail {
// The record of the menu running on each machine, while the harness's
// ZBMENU.EXE runs there; the program's own entry keeps no such thing.
// Keyed by machine, as two sessions may run side by side.
inline std::mutex runningLock;
inline std::map<const Machine*, RunRecord*> running;

inline int observedMenuMain(std::string_view) {
    auto record = std::make_unique<RunRecord>();
    struct Watch {
        const Machine* on;
        Watch(const Machine* m, RunRecord* r) : on(m) {
            std::lock_guard<std::mutex> hold(runningLock);
            running[on] = r;
        }
        ~Watch() {
            std::lock_guard<std::mutex> hold(runningLock);
            running.erase(on);
        }
    } watch(&machine(), record.get());
    return runMenuProgram(*record);
}
}  // namespace detail

// ZBMENU.EXE as the harness runs it. Every MenuRun registers it; a test
// that starts the menu otherwise (through a shell, a batch file) calls it.
inline void registerObservedMenu() { registerMenuProgram(detail::observedMenuMain); }

// The record of the menu run now running on the machine; a test that asks
// with none running fails.
inline RunRecord& runningRecord(const Machine& m) {
    std::lock_guard<std::mutex> hold(detail::runningLock);
    auto found = detail::running.find(&m);
    if (found == detail::running.end()) throw std::logic_error("no menu program is running on the machine");
    return *found->second;
}

// ---------------------------------------------------------------- sessions

// A headless session on the machine with a user at it. start runs the
// program until it waits; the user then drives it as a script would.
struct HeadlessRun {
    Session session;
    HeadlessDriver user{session};

    explicit HeadlessRun(const MachineSettings& s) : session(s) {}

    Session& start(const char* program, const char* tail = "") {
        session.start(program, tail);
        user.idle();
        return session;
    }

    Machine& m() { return session.machine(); }
    const std::string& out() const { return session.consoleOutput(); }
    bool inTextMode() { return m().video.mode == 0x03 && !session.ended(); }
    bool inGraphicsMode() { return m().video.mode == 0x13 && !session.ended(); }
    // The colours the DAC shows now.
    bool paletteIs(const std::array<uint8_t, 768>& rgb) { return m().video.dac == rgb; }
};

// The menu (or a program that starts it, such as a stand-in shell) started
// on the machine and run until it waits at its page.
struct MenuRun : HeadlessRun {
    explicit MenuRun(const MachineSettings& s, const char* program = "ZBMENU.EXE") : HeadlessRun(s) {
        registerObservedMenu();
        start(program);
    }

    RunRecord& record() { return runningRecord(m()); }
    MenuData& data() { return record().menuData; }

    // F1 and F2 at the menu's page, as the user enters the editors.
    void enterDataEditor() { user.key("F1"); }
    void enterIconEditor() { user.key("F2"); }

    // Whether the 64 x 40 icon fills the cell on the page shown.
    bool cellShows(int cell, const IconImage& icon) {
        const ScreenRect r = cellRect(cell);
        for (int y = 0; y < kIconHeight; ++y)
            for (int x = 0; x < kIconWidth; ++x)
                if (user.pixel(r.left + x, r.top + y) != icon[y * kIconWidth + x]) return false;
        return true;
    }
};

// A temporary drive that outlives the session on it: the first base of a
// run that owns its folder, so the folder is made before the session and
// removed after it.
struct OwnDrive {
    TempDir dir;
};

}  // namespace menu_test
