// The data editor's Audio and Options panels: the pause toggle, the click
// device with its detection, and the adjusting loops with their limits,
// by key and by click; what the loops ignore and what waits for them.
#include "tests/data_editor/editor_run.h"

using namespace editor_test;

namespace {

// No sound card answers on this machine.
MachineSettings withoutCards(const TempDir& dir) {
    MachineSettings s = headlessSettings(dir);
    s.adlibFitted = false;
    s.mpu401 = Mpu401Fitting::none;
    return s;
}

struct WithSettings {
    TempDir dir;
    EditorRun run;
    explicit WithSettings(const MenuSettings& settings)
        : run((writeMenu(dir, withSettings(settings)), withoutCards(dir))) {}
    static MenuData withSettings(const MenuSettings& settings) {
        MenuData d = blankMenu();
        d.settings = settings;
        return d;
    }
    MenuSettings& now() { return run.data().settings; }
    int markedDevice() {
        int marked = -1;
        for (int d = 0; d < 4; ++d)
            if (run.user.cellChar(16 + d, 50) == 0xFE) {
                EXPECT_EQ(marked, -1) << "two devices marked";
                marked = d;
            }
        return marked;
    }
};

MenuSettings settingsOf(uint8_t pause, uint8_t dim, uint8_t device, uint8_t timbre, uint8_t volume) {
    return {pause, dim, {}, device, timbre, volume};
}

}  // namespace

TEST(optionsPanel, pauseTogglesByAltUAndByItsLine) {
    WithSettings w(settingsOf(0, 0, 0, 0, 0));
    struct Step {
        const char* what;
        bool click;
        int row, column;      // for a click
        bool on;              // afterwards
    } steps[] = {
        {"Alt+U", false, 0, 0, true},
        {"left end of the line", true, 19, 54, false},
        {"right end of the line", true, 19, 76, true},
        {"the shadow beside it", true, 19, 77, true},
        {"left of the panel", true, 19, 53, true},
        {"Alt+U again", false, 0, 0, false},
    };
    for (const Step& s : steps) {
        if (s.click) w.run.user.click(kLeftButton, s.column, s.row);
        else w.run.user.key("Alt+U");
        EXPECT_EQ(w.now().pauseOnReturn, s.on ? 1 : 0) << s.what;
        EXPECT_EQ(w.run.user.cellChar(19, 74), s.on ? 0xFE : ' ') << s.what;
    }
}

TEST(optionsPanel, anyPauseValueButZeroTurnsOff) {
    WithSettings w(settingsOf(7, 0, 0, 0, 0));
    w.run.user.key("Alt+U");
    EXPECT_EQ(w.now().pauseOnReturn, 0);
    EXPECT_EQ(w.run.user.cellChar(19, 74), ' ');
}

TEST(optionsPanel, deviceChoicesAndAbsentCards) {
    WithSettings w(settingsOf(0, 0, 1, 0, 0));
    uint32_t bells = w.run.session.bellCount();
    struct Step {
        const char* what;
        const char* key;          // nullptr: a click
        int row, column;
        int device;            // afterwards
    } steps[] = {
        {"Alt+N", "Alt+N", 0, 0, 0},
        {"Alt+P", "Alt+P", 0, 0, 1},
        {"Alt+A without a card", "Alt+A", 0, 0, 1},
        {"Alt+R without a card", "Alt+R", 0, 0, 1},
        {"click on None", nullptr, 16, 41, 0},
        {"click on AdLib without a card", nullptr, 18, 45, 0},
        {"click on Roland without a card", nullptr, 19, 51, 0},
        {"click on PC", nullptr, 17, 51, 1},
        {"click on the shadow of None", nullptr, 16, 52, 1},
        {"click left of the panel", nullptr, 16, 40, 1},
    };
    for (const Step& s : steps) {
        if (s.key) w.run.user.key(s.key);
        else w.run.user.click(kLeftButton, s.column, s.row);
        EXPECT_EQ(w.now().audioDevice, s.device) << s.what;
        EXPECT_EQ(w.markedDevice(), s.device) << s.what;
    }
    EXPECT_EQ(w.run.session.bellCount(), bells);   // an absent card is refused in silence
}

TEST(optionsPanel, fittedCardsCanBeChosen) {
    TempDir dir;
    writeMenu(dir, blankMenu());
    EditorRun run(headlessSettings(dir));   // an AdLib and an MPU-401 are fitted
    run.user.key("Alt+A");
    EXPECT_EQ(run.data().settings.audioDevice, audioAdLib);
    EXPECT_EQ(run.user.cellChar(18, 50), 0xFE);
    run.user.click(kLeftButton, 42, 19);
    EXPECT_EQ(run.data().settings.audioDevice, audioRoland);
    EXPECT_EQ(run.user.cellChar(19, 50), 0xFE);
    EXPECT_EQ(run.user.cellChar(18, 50), ' ');
    run.quit("Y", "Y");
    EXPECT_EQ(readHostFile(dir.file("ZBMENU.DAT"))[12813], audioRoland);
}

TEST(optionsPanel, adjustingStopsOrWrapsAtTheLimits) {
    struct Case {
        const char* what;
        const char* open;     // the Alt key; nullptr: a click on the value's line
        int row;              // the value's line
        MenuSettings start;
        std::vector<const char*> keys;   // then Esc
        uint8_t MenuSettings::*value;
        int expected;
        const char* shown;
        int shownColumn;
    } cases[] = {
        {"dim up to 30", "Alt+S", 20, settingsOf(0, 29, 0, 0, 0), {"Up", "Up"}, &MenuSettings::dimMinutes, 30, "30", 74},
        {"dim down from 0", "Alt+S", 20, settingsOf(0, 0, 0, 0, 0), {"Down"}, &MenuSettings::dimMinutes, 0, " 0", 74},
        {"dim shows a blank tens digit", nullptr, 20, settingsOf(0, 7, 0, 0, 0), {"Down", "Down"}, &MenuSettings::dimMinutes, 5, " 5", 74},
        {"volume up at 127", "Alt+V", 22, settingsOf(0, 0, 0, 0, 126), {"Up", "Up"}, &MenuSettings::volume, 127, "127", 48},
        {"volume down at 0", nullptr, 22, settingsOf(0, 0, 0, 0, 1), {"Down", "Down"}, &MenuSettings::volume, 0, "000", 48},
        {"timbre up from 255", "Alt+T", 21, settingsOf(0, 0, 0, 255, 0), {"Up"}, &MenuSettings::timbre, 0, "000", 48},
        {"timbre down from 0", nullptr, 21, settingsOf(0, 0, 0, 0, 0), {"Down"}, &MenuSettings::timbre, 255, "255", 48},
        {"timbre 7", "Alt+T", 21, settingsOf(0, 0, 0, 5, 0), {"Up", "Up"}, &MenuSettings::timbre, 7, "007", 48},
        {"letters are ignored", "Alt+T", 21, settingsOf(0, 0, 0, 10, 0), {"a", "Up", "Alt+U", "F5"},
         &MenuSettings::timbre, 11, "011", 48},
    };
    for (const Case& c : cases) {
        WithSettings w(c.start);
        if (c.open) w.run.user.key(c.open);
        else w.run.user.click(kLeftButton, c.row == 20 ? 60 : 44, c.row);   // the dim line is in the Options panel
        for (const char* k : c.keys) w.run.user.key(k);
        w.run.user.key("Esc");
        EXPECT_EQ(w.now().*c.value, c.expected) << c.what;
        EXPECT_EQ(w.run.user.cells(c.row, c.shownColumn, int(std::strlen(c.shown))), c.shown) << c.what;
        EXPECT_TRUE(w.run.inEditor()) << c.what;   // the Esc ended the loop, not the editor
        EXPECT_EQ(w.now().pauseOnReturn, 0) << c.what;
        EXPECT_EQ(w.run.field(1), padded("")) << c.what;
    }
}

TEST(optionsPanel, theCursorSitsOnTheLastDigitWhileAdjusting) {
    struct Case {
        const char* open;
        int row, column;
        const char* end;
    } cases[] = {
        {"Alt+S", 20, 75, "Esc"},
        {"Alt+T", 21, 50, "Enter"},
        {"Alt+V", 22, 50, "Esc"},
    };
    for (const Case& c : cases) {
        WithSettings w(settingsOf(0, 0, 0, 0, 0));
        w.run.user.key("Down");
        w.run.user.key("Right", 3);
        w.run.user.key(c.open);
        EXPECT_EQ(w.run.user.cursorRow(), c.row);
        EXPECT_EQ(w.run.user.cursorColumn(), c.column);
        w.run.user.key(c.end);
        EXPECT_EQ(w.run.user.cursorRow(), 2);
        EXPECT_EQ(w.run.user.cursorColumn(), 12);
        EXPECT_EQ(w.run.line(), 2);   // Enter ended the loop and moved nothing
    }
}

TEST(optionsPanel, whileAdjustingTheClockStandsAndAClickWaits) {
    WithSettings w(settingsOf(0, 0, 0, 0, 0));
    std::string clock = w.run.user.cells(0, 60, 7);
    w.run.user.key("Alt+V");
    w.run.user.waitSeconds(90);
    EXPECT_EQ(w.run.user.cells(0, 60, 7), clock);
    w.run.user.click(kLeftButton, 60, 19);   // on the pause line: counted, not acted on
    EXPECT_EQ(w.now().pauseOnReturn, 0);
    EXPECT_EQ(w.run.user.cellChar(19, 74), ' ');
    w.run.user.key("Up");
    w.run.user.key("Esc");
    EXPECT_EQ(w.now().volume, 1);
    EXPECT_EQ(w.now().pauseOnReturn, 1);
    EXPECT_EQ(w.run.user.cellChar(19, 74), 0xFE);
    EXPECT_NE(w.run.user.cells(0, 60, 7), clock);
}

TEST(optionsPanel, changesWithoutSavingAreGoneWhenTheMenuReloads) {
    WithSettings w(settingsOf(0, 3, 1, 9, 20));
    w.run.user.key("Alt+U");
    w.run.user.key("Alt+N");
    w.run.user.key("Alt+V");
    w.run.user.key("Up");
    w.run.user.key("Enter");
    w.run.quit("Y", "N");
    ASSERT_TRUE(w.run.inMenu());
    EXPECT_EQ(w.now().pauseOnReturn, 0);
    EXPECT_EQ(w.now().audioDevice, 1);
    EXPECT_EQ(w.now().volume, 20);
}
