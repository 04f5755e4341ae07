// The data editor's Audio and Options panels: the pause toggle, the click
// device with its detection, and the adjusting loops with their limits,
// by key and by click; what the loops ignore and what waits for them.
#include "tests/data_editor/editor_run.h"

using namespace editor_test;

namespace {

constexpr uint16_t KEY_A = 0x1E61;

// No sound card answers on this machine.
MachineSettings withoutCards(const TempDir& dir) {
    MachineSettings s = editorMachine(dir);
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
            if (run.ch(16 + d, 50) == 0xFE) {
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
        if (s.click) w.run.click(s.row, s.column);
        else w.run.key(KEY_ALT_U);
        EXPECT_EQ(w.now().pauseOnReturn, s.on ? 1 : 0) << s.what;
        EXPECT_EQ(w.run.ch(19, 74), s.on ? 0xFE : ' ') << s.what;
    }
}

TEST(optionsPanel, anyPauseValueButZeroTurnsOff) {
    WithSettings w(settingsOf(7, 0, 0, 0, 0));
    w.run.key(KEY_ALT_U);
    EXPECT_EQ(w.now().pauseOnReturn, 0);
    EXPECT_EQ(w.run.ch(19, 74), ' ');
}

TEST(optionsPanel, deviceChoicesAndAbsentCards) {
    WithSettings w(settingsOf(0, 0, 1, 0, 0));
    uint32_t bells = w.run.session.bellCount();
    struct Step {
        const char* what;
        uint16_t key;          // 0: a click
        int row, column;
        int device;            // afterwards
    } steps[] = {
        {"Alt+N", KEY_ALT_N, 0, 0, 0},
        {"Alt+P", KEY_ALT_P, 0, 0, 1},
        {"Alt+A without a card", KEY_ALT_A, 0, 0, 1},
        {"Alt+R without a card", KEY_ALT_R, 0, 0, 1},
        {"click on None", 0, 16, 41, 0},
        {"click on AdLib without a card", 0, 18, 45, 0},
        {"click on Roland without a card", 0, 19, 51, 0},
        {"click on PC", 0, 17, 51, 1},
        {"click on the shadow of None", 0, 16, 52, 1},
        {"click left of the panel", 0, 16, 40, 1},
    };
    for (const Step& s : steps) {
        if (s.key) w.run.key(s.key);
        else w.run.click(s.row, s.column);
        EXPECT_EQ(w.now().audioDevice, s.device) << s.what;
        EXPECT_EQ(w.markedDevice(), s.device) << s.what;
    }
    EXPECT_EQ(w.run.session.bellCount(), bells);   // an absent card is refused in silence
}

TEST(optionsPanel, fittedCardsCanBeChosen) {
    TempDir dir;
    writeMenu(dir, blankMenu());
    EditorRun run(editorMachine(dir));   // an AdLib and an MPU-401 are fitted
    run.key(KEY_ALT_A);
    EXPECT_EQ(run.data().settings.audioDevice, audioAdLib);
    EXPECT_EQ(run.ch(18, 50), 0xFE);
    run.click(19, 42);
    EXPECT_EQ(run.data().settings.audioDevice, audioRoland);
    EXPECT_EQ(run.ch(19, 50), 0xFE);
    EXPECT_EQ(run.ch(18, 50), ' ');
    run.quit(KEY_Y, KEY_Y);
    EXPECT_EQ(readHostFile(dir.file("ZBMENU.DAT"))[12813], audioRoland);
}

TEST(optionsPanel, adjustingStopsOrWrapsAtTheLimits) {
    struct Case {
        const char* what;
        uint16_t open;        // the Alt key; 0: a click on the value's line
        int row;              // the value's line
        MenuSettings start;
        std::vector<uint16_t> keys;   // then Esc
        uint8_t MenuSettings::*value;
        int expected;
        const char* shown;
        int shownColumn;
    } cases[] = {
        {"dim up to 30", KEY_ALT_S, 20, settingsOf(0, 29, 0, 0, 0), {KEY_UP, KEY_UP}, &MenuSettings::dimMinutes, 30, "30", 74},
        {"dim down from 0", KEY_ALT_S, 20, settingsOf(0, 0, 0, 0, 0), {KEY_DOWN}, &MenuSettings::dimMinutes, 0, " 0", 74},
        {"dim shows a blank tens digit", 0, 20, settingsOf(0, 7, 0, 0, 0), {KEY_DOWN, KEY_DOWN}, &MenuSettings::dimMinutes, 5, " 5", 74},
        {"volume up at 127", KEY_ALT_V, 22, settingsOf(0, 0, 0, 0, 126), {KEY_UP, KEY_UP}, &MenuSettings::volume, 127, "127", 48},
        {"volume down at 0", 0, 22, settingsOf(0, 0, 0, 0, 1), {KEY_DOWN, KEY_DOWN}, &MenuSettings::volume, 0, "000", 48},
        {"timbre up from 255", KEY_ALT_T, 21, settingsOf(0, 0, 0, 255, 0), {KEY_UP}, &MenuSettings::timbre, 0, "000", 48},
        {"timbre down from 0", 0, 21, settingsOf(0, 0, 0, 0, 0), {KEY_DOWN}, &MenuSettings::timbre, 255, "255", 48},
        {"timbre 7", KEY_ALT_T, 21, settingsOf(0, 0, 0, 5, 0), {KEY_UP, KEY_UP}, &MenuSettings::timbre, 7, "007", 48},
        {"letters are ignored", KEY_ALT_T, 21, settingsOf(0, 0, 0, 10, 0), {KEY_A, KEY_UP, KEY_ALT_U, KEY_F5},
         &MenuSettings::timbre, 11, "011", 48},
    };
    for (const Case& c : cases) {
        WithSettings w(c.start);
        if (c.open) w.run.key(c.open);
        else w.run.click(c.row, c.row == 20 ? 60 : 44);   // the dim line is in the Options panel
        for (uint16_t k : c.keys) w.run.key(k);
        w.run.key(KEY_ESCAPE);
        EXPECT_EQ(w.now().*c.value, c.expected) << c.what;
        EXPECT_EQ(w.run.text(c.row, c.shownColumn, int(std::strlen(c.shown))), c.shown) << c.what;
        EXPECT_TRUE(w.run.inEditor()) << c.what;   // the Esc ended the loop, not the editor
        EXPECT_EQ(w.now().pauseOnReturn, 0) << c.what;
        EXPECT_EQ(w.run.field(1), padded("")) << c.what;
    }
}

TEST(optionsPanel, theCursorSitsOnTheLastDigitWhileAdjusting) {
    struct Case {
        uint16_t open;
        int row, column;
        uint16_t end;
    } cases[] = {
        {KEY_ALT_S, 20, 75, KEY_ESCAPE},
        {KEY_ALT_T, 21, 50, KEY_ENTER},
        {KEY_ALT_V, 22, 50, KEY_ESCAPE},
    };
    for (const Case& c : cases) {
        WithSettings w(settingsOf(0, 0, 0, 0, 0));
        w.run.key(KEY_DOWN);
        w.run.key(KEY_RIGHT, 3);
        w.run.key(c.open);
        EXPECT_EQ(w.run.cursorRow(), c.row);
        EXPECT_EQ(w.run.cursorColumn(), c.column);
        w.run.key(c.end);
        EXPECT_EQ(w.run.cursorRow(), 2);
        EXPECT_EQ(w.run.cursorColumn(), 12);
        EXPECT_EQ(w.run.line(), 2);   // Enter ended the loop and moved nothing
    }
}

TEST(optionsPanel, whileAdjustingTheClockStandsAndAClickWaits) {
    WithSettings w(settingsOf(0, 0, 0, 0, 0));
    std::string clock = w.run.text(0, 60, 7);
    w.run.key(KEY_ALT_V);
    w.run.seconds(90);
    EXPECT_EQ(w.run.text(0, 60, 7), clock);
    w.run.click(19, 60);   // on the pause line: counted, not acted on
    EXPECT_EQ(w.now().pauseOnReturn, 0);
    EXPECT_EQ(w.run.ch(19, 74), ' ');
    w.run.key(KEY_UP);
    w.run.key(KEY_ESCAPE);
    EXPECT_EQ(w.now().volume, 1);
    EXPECT_EQ(w.now().pauseOnReturn, 1);
    EXPECT_EQ(w.run.ch(19, 74), 0xFE);
    EXPECT_NE(w.run.text(0, 60, 7), clock);
}

TEST(optionsPanel, changesWithoutSavingAreGoneWhenTheMenuReloads) {
    WithSettings w(settingsOf(0, 3, 1, 9, 20));
    w.run.key(KEY_ALT_U);
    w.run.key(KEY_ALT_N);
    w.run.key(KEY_ALT_V);
    w.run.key(KEY_UP);
    w.run.key(KEY_ENTER);
    w.run.quit(KEY_Y, KEY_N);
    ASSERT_TRUE(w.run.inMenu());
    EXPECT_EQ(w.now().pauseOnReturn, 0);
    EXPECT_EQ(w.now().audioDevice, 1);
    EXPECT_EQ(w.now().volume, 20);
}
