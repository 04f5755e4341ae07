// Leaving the data editor: the quit and save questions by key and by their
// answer cells, the file written and read back by the menu, and the
// disk-error box for a full disk and a read-only ZBMENU.DAT, after which
// the old file is intact and every edit is still in the editor; a save
// stopped at any step, and a folder holding ZBMENU.DAT twice over in
// different cases.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <set>

#include "platform/dos_services.h"
#include "tests/data_editor/editor_run.h"

using namespace editor_test;

namespace {

constexpr const char* QUIT_LINE = "! Quit Editing Z.B. Menu Data? [Y/N]";
constexpr const char* SAVE_LINE = "! Save the Z.B. Menu Data File? [Y/N]";
constexpr const char* ERROR_LINE = "!    There Has Been a Disk Error!";
constexpr const char* ERROR_LINE_2 = "      Press any key to continue";

// An answer to a box: a key, or a press on a cell.
struct Answer {
    const char* key;         // nullptr: a press
    int row, column;
};
Answer keyed(const char* k) { return {k, 0, 0}; }
Answer pressed(int row, int column) { return {nullptr, row, column}; }

void give(EditorRun& run, const Answer& a) {
    if (a.key) run.user.key(a.key);
    else run.user.click(kLeftButton, a.column, a.row);
}

struct Edited {
    TempDir dir;
    MenuData original = namedMenu();
    EditorRun run;
    std::vector<uint8_t> editedScreen;
    // One character typed into the Title of entry 1 and the pause turned
    // on, neither stored yet by a vertical move.
    explicit Edited(const MenuData& d = namedMenu()) : original(d), run((writeMenu(dir, d), headlessSettings(dir))) {
        run.user.key("End");
        run.user.type("Q");
        run.user.key("Alt+U");
        editedScreen = run.user.screenMemory();
    }
    std::vector<uint8_t> fileBytes() { return readHostFile(dir.file("ZBMENU.DAT")); }
    MenuData expectedAfterSave() {
        MenuData d = original;
        entryOf(d, 1, 1).Title[19] = 'Q';
        d.settings.pauseOnReturn = 1;
        return d;
    }
    // Anything in the folder beside ZBMENU.DAT is left over from the save.
    bool newFileLeft() {
        for (const auto& e : std::filesystem::directory_iterator(dir.path()))
            if (e.path().filename() != "ZBMENU.DAT") return true;
        return false;
    }
};

std::set<std::string> hostNamesIn(const TempDir& dir) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.insert(e.path().filename());
    return names;
}

}  // namespace

TEST(quitSave, quitBoxAndNoGiveTheEditorBackUntouched) {
    for (const char* no : {"N", "Esc", "Space", "F5"}) {
        Edited e;
        uint32_t bells = e.run.session.bellCount();
        e.run.user.key("Esc");
        EXPECT_EQ(e.run.user.cells(10, 21, int(std::strlen(QUIT_LINE))), QUIT_LINE);
        EXPECT_EQ(e.run.user.cellAttr(10, 21), 0x2E);   // the "!" on the yellow cell
        EXPECT_EQ(e.run.session.bellCount(), bells + 1);
        EXPECT_EQ(e.run.user.cursorRow(), 25);      // hidden below the screen
        // The clock and its colon stand still behind the box.
        e.run.user.waitSeconds(70);
        std::vector<uint8_t> boxed = e.run.user.screenMemory();
        EXPECT_TRUE(std::equal(boxed.begin(), boxed.begin() + 160, e.editedScreen.begin()));
        e.run.user.key(no);
        EXPECT_TRUE(e.run.inEditor()) << no;
        e.run.user.idle();
        std::vector<uint8_t> after = e.run.user.screenMemory();
        // All as it was but the clock, which runs again now.
        for (int i = 160; i < kTextScreenBytes; ++i) ASSERT_EQ(after[i], e.editedScreen[i]) << "byte " << i << " key " << no;
        EXPECT_EQ(e.run.user.cursorRow(), 1);
        EXPECT_EQ(e.run.user.cursorColumn(), 28);
        // The quit stored the typing; the file is untouched.
        EXPECT_EQ(fieldString(entryOf(e.run.data(), 1, 1).Title), "P1E01              Q");
        EXPECT_EQ(e.fileBytes(), bytesOf(e.original));
    }
}

TEST(quitSave, answersByKeyAndByTheirCells) {
    enum Outcome { editing, leftUnsaved, saved };
    struct Case {
        const char* what;
        Answer open;
        std::vector<Answer> answers;
        Outcome outcome;
    } cases[] = {
        {"Esc, N", keyed("Esc"), {keyed("N")}, editing},
        {"Ctrl+[, N", keyed("Ctrl+["), {keyed("N")}, editing},
        {"Esc, Y, N", keyed("Esc"), {keyed("Y"), keyed("N")}, leftUnsaved},
        {"Esc, y, Esc", keyed("Esc"), {keyed("y"), keyed("Esc")}, leftUnsaved},
        {"Esc, Y, Y", keyed("Esc"), {keyed("Y"), keyed("Y")}, saved},
        {"Esc, y, y", keyed("Esc"), {keyed("y"), keyed("y")}, saved},
        {"EXIT, yes cell, yes cell", pressed(0, 4), {pressed(10, 53), pressed(10, 54)}, saved},
        {"EXIT, no cell", pressed(0, 2), {pressed(10, 55)}, editing},
        {"Esc, yes cell, no cell", keyed("Esc"), {pressed(10, 53), pressed(10, 56)}, leftUnsaved},
        // Presses beside the letters, on the question or outside the box
        // are not answers; the key after them is.
        {"presses off the quit cells", keyed("Esc"),
         {pressed(10, 54), pressed(10, 52), pressed(10, 30), pressed(3, 3), pressed(11, 53), keyed("N")}, editing},
        {"presses off the save cells", keyed("Esc"),
         {keyed("Y"), pressed(10, 53), pressed(10, 55), pressed(10, 57), keyed("Y")}, saved},
    };
    for (const Case& c : cases) {
        Edited e;
        give(e.run, c.open);
        ASSERT_EQ(e.run.user.cells(10, 21, int(std::strlen(QUIT_LINE))), QUIT_LINE) << c.what;
        for (std::size_t i = 0; i < c.answers.size(); ++i) {
            give(e.run, c.answers[i]);
            if (i == 0 && c.answers.size() > 1 && c.outcome != editing && e.run.inEditor()) {
                EXPECT_EQ(e.run.user.cells(10, 21, int(std::strlen(SAVE_LINE))), SAVE_LINE) << c.what;
            }
        }
        switch (c.outcome) {
        case editing:
            EXPECT_TRUE(e.run.inEditor()) << c.what;
            EXPECT_EQ(e.fileBytes(), bytesOf(e.original)) << c.what;
            break;
        case leftUnsaved:
            ASSERT_TRUE(e.run.inMenu()) << c.what;
            EXPECT_EQ(e.fileBytes(), bytesOf(e.original)) << c.what;
            EXPECT_EQ(bytesOf(e.run.data()), bytesOf(e.original)) << c.what;   // read again from the file
            break;
        case saved:
            ASSERT_TRUE(e.run.inMenu()) << c.what;
            EXPECT_EQ(e.fileBytes(), bytesOf(e.expectedAfterSave())) << c.what;
            EXPECT_EQ(bytesOf(e.run.data()), bytesOf(e.expectedAfterSave())) << c.what;
            EXPECT_FALSE(e.newFileLeft()) << c.what;
            break;
        }
    }
}

TEST(quitSave, saveAndReloadGiveBackEveryByte) {
    MenuData d = namedMenu();
    for (int k = 0; k < kEntries; ++k)
        for (int i = 0; i < 28; ++i) d.entries[k].reserved[i] = uint8_t(k * 31 + i * 7);
    for (int i = 0; i < kFieldBytes; ++i) entryOf(d, 2, 13).Path[i] = uint8_t(0xEC + i);
    entryOf(d, 3, 3).Drive[0] = 0x00;
    for (int i = 0; i < 11; ++i) d.settings.reserved[i] = uint8_t(0xA0 + i);
    d.settings = {1, 17, d.settings.reserved, 3, 201, 99};
    TempDir dir;
    writeMenu(dir, d);
    EditorRun run(headlessSettings(dir));
    // Through every entry and back, so each went on and off the screen.
    run.user.key("Down", 5 * kEntries);
    run.user.key("PgUp", 3);
    run.quit("Y", "Y");
    ASSERT_TRUE(run.inMenu());
    EXPECT_EQ(readHostFile(dir.file("ZBMENU.DAT")), bytesOf(d));
    EXPECT_EQ(bytesOf(run.data()), bytesOf(d));
}

TEST(quitSave, savingWithNoFileThereCreatesIt) {
    TempDir dir;
    EditorRun run(headlessSettings(dir));
    run.user.type("NEW");
    run.quit("Y", "Y");
    ASSERT_TRUE(run.inMenu());
    MenuData expected = blankMenu();
    setField(entryOf(expected, 1, 1).Title, "NEW");
    EXPECT_EQ(readHostFile(dir.file("ZBMENU.DAT")), bytesOf(expected));
}

TEST(quitSave, failedSaveShowsTheDiskErrorAndKeepsTheOldFileAndTheEdits) {
    struct Case {
        const char* what;
        void (*spoil)(Edited&);
        void (*mend)(Edited&);
        Answer dismiss;
    } cases[] = {
        {"full disk",
         [](Edited& e) { e.run.m().dos.drives[2].freeBytesLimit = 5000; },
         [](Edited& e) { e.run.m().dos.drives[2].freeBytesLimit = -1; }, keyed("Space")},
        {"disk with no room at all",
         [](Edited& e) { e.run.m().dos.drives[2].freeBytesLimit = 0; },
         [](Edited& e) { e.run.m().dos.drives[2].freeBytesLimit = -1; }, pressed(2, 70)},
        {"read-only ZBMENU.DAT",
         [](Edited& e) { chmod(e.dir.file("ZBMENU.DAT").c_str(), 0444); },
         [](Edited& e) { chmod(e.dir.file("ZBMENU.DAT").c_str(), 0644); }, keyed("N")},
    };
    for (const Case& c : cases) {
        Edited e;
        c.spoil(e);
        uint32_t bells = e.run.session.bellCount();
        e.run.quit("Y", "Y");
        ASSERT_TRUE(e.run.inEditor()) << c.what;
        EXPECT_EQ(e.run.user.cells(10, 21, int(std::strlen(ERROR_LINE))), ERROR_LINE) << c.what;
        EXPECT_EQ(e.run.user.cells(11, 21, int(std::strlen(ERROR_LINE_2))), ERROR_LINE_2) << c.what;
        EXPECT_EQ(e.run.session.bellCount(), bells + 3) << c.what;   // quit, save, error
        EXPECT_EQ(e.fileBytes(), bytesOf(e.original)) << c.what;
        EXPECT_FALSE(e.newFileLeft()) << c.what;

        give(e.run, c.dismiss);
        ASSERT_TRUE(e.run.inEditor()) << c.what;
        std::vector<uint8_t> after = e.run.user.screenMemory();
        for (int i = 160; i < kTextScreenBytes; ++i) ASSERT_EQ(after[i], e.editedScreen[i]) << c.what << " byte " << i;
        EXPECT_EQ(e.run.user.cursorRow(), 1) << c.what;
        EXPECT_EQ(e.run.user.cursorColumn(), 28) << c.what;
        EXPECT_EQ(bytesOf(e.run.data()), bytesOf(e.expectedAfterSave())) << c.what;

        // Once the disk takes it, the same edits are saved.
        c.mend(e);
        e.run.quit("Y", "Y");
        ASSERT_TRUE(e.run.inMenu()) << c.what;
        EXPECT_EQ(e.fileBytes(), bytesOf(e.expectedAfterSave())) << c.what;
    }
}

TEST(quitSave, readOnlyFileKeepsItsModeAfterTheFailure) {
    Edited e;
    chmod(e.dir.file("ZBMENU.DAT").c_str(), 0444);
    e.run.quit("Y", "Y");
    struct stat st;
    ASSERT_EQ(stat(e.dir.file("ZBMENU.DAT").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0444u);
}

TEST(quitSave, aSaveStoppedAtAnyStepLeavesTheOldFileOrTheNewWhole) {
    struct Case {
        ReplaceStep step;
        bool newInPlace;   // the stop came after the rename
    } cases[] = {
        {ReplaceStep::create, false}, {ReplaceStep::write, false},  {ReplaceStep::syncFile, false},
        {ReplaceStep::close, false},  {ReplaceStep::rename, false}, {ReplaceStep::syncFolder, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.step));
        Edited e;
        // The process dies at this step: nothing after it runs, nothing is tidied.
        e.run.m().dos.failReplaceAt = uint8_t(c.step);
        e.run.m().dos.failReplaceWith = 0;
        e.run.quit("Y", "Y");
        std::vector<uint8_t> expected = c.newInPlace ? bytesOf(e.expectedAfterSave()) : bytesOf(e.original);
        EXPECT_EQ(e.fileBytes(), expected);
        // The next start reads that same file, whole.
        EditorRun next(headlessSettings(e.dir));
        EXPECT_EQ(bytesOf(next.data()), expected);
    }
}

TEST(quitSave, aFailedStepKeepsTheOldFileAndLeavesNothingBehind) {
    for (ReplaceStep step : {ReplaceStep::create, ReplaceStep::write, ReplaceStep::syncFile, ReplaceStep::close,
                             ReplaceStep::rename}) {
        SCOPED_TRACE(int(step));
        Edited e;
        e.run.m().dos.failReplaceAt = uint8_t(step);
        e.run.m().dos.failReplaceWith = ENOSPC;
        e.run.quit("Y", "Y");
        ASSERT_TRUE(e.run.inEditor());
        EXPECT_EQ(e.run.user.cells(10, 21, int(std::strlen(ERROR_LINE))), ERROR_LINE);
        EXPECT_EQ(e.fileBytes(), bytesOf(e.original));
        EXPECT_FALSE(e.newFileLeft());
        EXPECT_EQ(bytesOf(e.run.data()), bytesOf(e.expectedAfterSave()));
    }
}

// Of two host names for ZBMENU.DAT the menu reads the first in byte order;
// the save replaces that one, and the other stays as it is.
TEST(quitSave, caseTwinsInTheFolderKeepTheLoadedFile) {
    TempDir dir;
    MenuData loaded = namedMenu();
    MenuData twin = blankMenu();
    setField(entryOf(twin, 1, 1).Title, "THE LOWER-CASE TWIN");
    writeMenu(dir, loaded);
    writeHostFile(dir.file("zbmenu.dat"), bytesOf(twin));
    EditorRun run(headlessSettings(dir));
    ASSERT_EQ(bytesOf(run.data()), bytesOf(loaded));
    run.user.type("Q");
    run.quit("Y", "Y");
    ASSERT_TRUE(run.inMenu());
    MenuData saved = loaded;
    entryOf(saved, 1, 1).Title[0] = 'Q';   // typed over the first character
    EXPECT_EQ(readHostFile(dir.file("ZBMENU.DAT")), bytesOf(saved));
    EXPECT_EQ(readHostFile(dir.file("zbmenu.dat")), bytesOf(twin));
    EXPECT_EQ(hostNamesIn(dir), (std::set<std::string>{"ZBMENU.DAT", "zbmenu.dat"}));
    EXPECT_EQ(bytesOf(run.data()), bytesOf(saved));   // read again by the menu
}
