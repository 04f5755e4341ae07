// The icon editor's Load and Save through a headless session: the file
// list (what it lists, its order, its cap, the scroll buttons and their
// held repeat), the name field (folding, the last place, the DOS name
// rules), the whole-file read, the overwrite question, a full disk, and an
// icon saved in the editor on its menu page.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "assets/message_bitmaps.h"
#include "platform/dos_services.h"
#include "tests/icon_editor/file_panel_run.h"

using namespace icon_editor_test;

namespace {

std::vector<uint8_t> ICON_BYTES(uint8_t v) { return std::vector<uint8_t>(kIconBytes, v); }

IconImage filled(uint8_t v) {
    IconImage icon;
    icon.fill(v);
    return icon;
}

// The menu data with the Icon field of entry 1 of page 1 set.
std::vector<uint8_t> menuDataNaming(const std::string& icon) {
    MenuData d = menu_test::blankMenu();
    setField(entryOf(d, 1, 1).Icon, icon);
    return menu_test::bytesOf(d);
}

}  // namespace

TEST(iconFileList, listsOrdinaryMatchingFilesByTheirPaddedNames) {
    FilePanelRun r;
    // The directory search returns A-B before A (its "-" sorts before the
    // point), but padded with spaces A comes first.
    for (const char* name : {"B.ICN", "A1.ICN", "A.ICN", "A-B.ICN", "PIC.PCX"}) r.put(name, ICON_BYTES(9));
    std::filesystem::create_directory(r.path("DIR.ICN"));
    r.key("L");
    std::vector<std::string> rows = {"A", "A-B", "A1", "B", "", ""};
    EXPECT_EQ(r.listRows(), rows);
    EXPECT_TRUE(r.shows(LOAD_BUTTON_PLACE, LOAD_RAISED)) << "the button is up again after its pause";
    // Four names: the scroll buttons keep the backdrop's pictures.
    EXPECT_TRUE(r.showsBackdrop({67, 126, 75, 172}));

    // A press in the panel off the list leaves the dialog open; Escape closes it.
    r.press(PANEL_GAP);
    EXPECT_EQ(r.listRows(), rows);
    r.key("Esc");
    EXPECT_TRUE(r.dialogClosed());
    EXPECT_TRUE(r.changedInPreview().empty());
    EXPECT_TRUE(r.inEditor());
}

TEST(iconFileList, noMatchingFileRingsAndSaysSoUntilAPressOrKey) {
    for (const char* answer : {"press", "key"}) {
        FilePanelRun r;
        uint32_t bells = r.bells();
        r.key("L");
        EXPECT_EQ(r.bells(), bells + 1) << answer;
        EXPECT_EQ(r.textAt(12, 127, 8, 14), "NO FILES") << answer;
        if (std::string(answer) == "press") r.press({150, 150});
        else r.key("q");
        EXPECT_TRUE(r.dialogClosed()) << answer;
        // The answer was taken by the box, not by the editor.
        EXPECT_EQ(r.framedColour(), 1) << answer;
        EXPECT_TRUE(r.inEditor()) << answer;
    }
}

TEST(iconFileList, sixNamesShowNoArrowSevenShowTheDownArrowAndScrollARowAPress) {
    {
        FilePanelRun r;
        for (int i = 0; i < 6; ++i) r.put("F" + std::to_string(i) + ".ICN", ICON_BYTES(9));
        r.key("L");
        EXPECT_TRUE(r.showsBackdrop({67, 126, 75, 172})) << "six names";
        r.press(DOWN_AT);
        EXPECT_EQ(r.listRow(0), "F0") << "nothing to scroll";
        EXPECT_TRUE(r.shows(DOWN_BUTTON_PLACE, BUTTON_BLANK));
    }
    FilePanelRun r;
    for (int i = 0; i < 7; ++i) r.put("F" + std::to_string(i) + ".ICN", ICON_BYTES(uint8_t(10 + i)));
    r.key("L");
    EXPECT_TRUE(r.shows(DOWN_BUTTON_PLACE, DOWN_RAISED));
    EXPECT_TRUE(r.showsBackdrop({67, 126, 75, 148})) << "at the top the up button is left alone";

    r.press(DOWN_AT);
    std::vector<std::string> moved = {"F1", "F2", "F3", "F4", "F5", "F6"};
    EXPECT_EQ(r.listRows(), moved);
    EXPECT_TRUE(r.shows(UP_BUTTON_PLACE, UP_RAISED));
    EXPECT_TRUE(r.shows(DOWN_BUTTON_PLACE, BUTTON_BLANK)) << "held on past the step, the button found the end";
    r.press(DOWN_AT);
    EXPECT_EQ(r.listRows(), moved);

    r.press(UP_AT);
    EXPECT_EQ(r.listRow(0), "F0");
    EXPECT_TRUE(r.shows(UP_BUTTON_PLACE, BUTTON_BLANK));
    EXPECT_TRUE(r.shows(DOWN_BUTTON_PLACE, DOWN_RAISED));

    // The list top is kept from one opening to the next.
    r.press(DOWN_AT);
    r.key("Esc");
    r.key("L");
    EXPECT_EQ(r.listRows(), moved);
    EXPECT_TRUE(r.shows(UP_BUTTON_PLACE, UP_RAISED)) << "reopened below the top";
    r.press(rowAt(5));
    EXPECT_EQ(r.preview(), filled(16)) << "the sixth row shown is F6";
}

TEST(iconFileList, aHeldScrollButtonMovesOneRowEachShortPauseToTheEnd) {
    FilePanelRun r;
    for (int i = 10; i < 30; ++i) r.put("N" + std::to_string(i) + ".ICN", ICON_BYTES(9));
    r.key("L");
    ASSERT_TRUE(r.user.move(DOWN_AT.x, DOWN_AT.y));
    ASSERT_TRUE(r.user.press(kLeftButton));
    // While the button is held, each short pause of 4 ticks moves one row.
    auto top = [&] { return std::stoi(r.listRow(0).substr(1)); };
    int first = top();
    ASSERT_TRUE(r.user.waitTicks(4));
    EXPECT_EQ(top(), first + 1);
    ASSERT_TRUE(r.user.waitTicks(4));
    EXPECT_EQ(top(), first + 2);
    // 20 names, 6 shown: held long enough, the list ends on the last six.
    ASSERT_TRUE(r.user.waitTicks(14 * 4));
    EXPECT_EQ(r.listRow(0), "N24");
    EXPECT_EQ(r.listRow(5), "N29");
    EXPECT_TRUE(r.shows(DOWN_BUTTON_PLACE, BUTTON_BLANK));
    ASSERT_TRUE(r.user.release(kLeftButton));
    EXPECT_TRUE(r.shows(DOWN_BUTTON_PLACE, BUTTON_BLANK)) << "released at the end";
}

TEST(iconFileList, moreThan255FilesListTheFirst255Found) {
    FilePanelRun r;
    for (int i = 0; i < 300; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "N%03d.ICN", i);
        r.put(name, ICON_BYTES(uint8_t(i)));
    }
    r.key("L");
    EXPECT_EQ(r.listRow(0), "N000");
    // Held down to the end of the list: the 255th name is the last.
    ASSERT_TRUE(r.user.move(DOWN_AT.x, DOWN_AT.y));
    ASSERT_TRUE(r.user.press(kLeftButton));
    ASSERT_TRUE(r.user.waitTicks(255 * 4));
    ASSERT_TRUE(r.user.release(kLeftButton));
    std::vector<std::string> last = {"N249", "N250", "N251", "N252", "N253", "N254"};
    EXPECT_EQ(r.listRows(), last);
    r.press(DOWN_AT);
    EXPECT_EQ(r.listRows(), last);
    r.press(rowAt(5));
    EXPECT_EQ(r.preview(), filled(254));
}

TEST(iconFileLoad, aChosenFileBecomesTheIconOnPreviewAndCanvas) {
    FilePanelRun r;
    IconImage icon = patternIcon(5);
    r.put("FIRST.ICN", bytesOf(icon));
    r.put("SECOND.ICN", ICON_BYTES(77));
    uint32_t bells = r.bells();
    r.key("L");
    r.press(rowAt(0));
    EXPECT_EQ(r.preview(), icon);
    EXPECT_TRUE(r.canvasShowsEditArea());
    EXPECT_TRUE(r.dialogClosed());
    EXPECT_EQ(r.bells(), bells);

    // A left press on LOAD opens the same dialog; the name chosen is the
    // one the next Save offers.
    r.press(LOAD_AT);
    r.press(rowAt(1));
    EXPECT_EQ(r.preview(), filled(77));
    r.key("S");
    EXPECT_EQ(r.field(), "SECOND");
    r.key("Esc");
    EXPECT_TRUE(r.dialogClosed());
    EXPECT_TRUE(r.m().mouse.showCounter == 0) << "the pointer is shown again";
}

TEST(iconFileLoad, aShortFileReplacesOnlyTheFirstRowsOfTheLoadArea) {
    FilePanelRun r;
    IconImage first = patternIcon(5);
    r.loadOnly(first, "FULL.ICN");
    // Ten rows of 200.
    r.put("SHORT.ICN", std::vector<uint8_t>(10 * kIconWidth, 200));
    r.key("L");
    r.press(rowAt(0));
    IconImage expected = first;
    std::fill(expected.begin(), expected.begin() + 10 * kIconWidth, uint8_t(200));
    EXPECT_EQ(r.preview(), expected);
    EXPECT_TRUE(r.canvasShowsEditArea());
}

TEST(iconFileLoad, unreadableFilesShowTheDiskErrorAndLeaveTheIcon) {
    struct Case {
        const char* name;
        std::string file;        // put on the drive, "" for none
        std::size_t bytes;
        int row;                 // the row pressed
    };
    const Case cases[] = {
        {"a row below the last name gives the bare .ICN", "ONE.ICN", kIconBytes, 3},
        {"a file longer than 65,000 bytes", "HUGE.ICN", 65001, 0},
    };
    for (const Case& c : cases) {
        for (const char* answer : {"held button", "key"}) {
            FilePanelRun r;
            IconImage icon = patternIcon(3);
            r.loadOnly(icon);
            r.put(c.file, std::vector<uint8_t>(c.bytes, 66));
            uint32_t bells = r.bells();
            r.key("L");
            r.press(rowAt(c.row));
            EXPECT_EQ(r.bells(), bells + 1) << c.name;
            EXPECT_TRUE(r.diskErrorShown()) << c.name;
            if (std::string(answer) == "key") r.key("Enter");
            else r.holdAndRelease({40, 110});
            EXPECT_TRUE(r.dialogClosed()) << c.name << ", " << answer;
            EXPECT_EQ(r.preview(), icon) << c.name;
            EXPECT_TRUE(r.inEditor()) << c.name;
        }
    }
    // 65,000 bytes are not too many: the first 2,560 are the icon.
    FilePanelRun r;
    r.put("BIG.ICN", std::vector<uint8_t>(65000, 88));
    r.key("L");
    r.press(rowAt(0));
    EXPECT_FALSE(r.diskErrorShown());
    EXPECT_EQ(r.preview(), filled(88));
}

// The load only reads: a file the user protected loads as any other,
// and stays as it was.
TEST(iconFileLoad, aReadOnlyFileLoads) {
    FilePanelRun r;
    IconImage icon = patternIcon(6);
    r.put("LOCKED.ICN", bytesOf(icon));
    ASSERT_EQ(chmod(r.path("LOCKED.ICN").c_str(), 0444), 0);
    uint32_t bells = r.bells();
    r.key("L");
    r.press(rowAt(0));
    EXPECT_FALSE(r.diskErrorShown());
    EXPECT_EQ(r.bells(), bells);
    EXPECT_EQ(r.preview(), icon);
    EXPECT_TRUE(r.canvasShowsEditArea());
    EXPECT_TRUE(r.dialogClosed());
    EXPECT_EQ(r.bytes("LOCKED.ICN"), bytesOf(icon));
}

TEST(iconFileSave, theFieldFoldsCharactersAndKeepsToEightPlaces) {
    struct Case {
        const char* name;
        std::vector<std::string> keys;   // "text:..." typed, otherwise key names
        std::string field;               // the field as drawn before Enter
        std::string saved;               // the file made, "" for the disk-error box
    };
    const Case cases[] = {
        {"lower case becomes capitals", {"text:icon"}, "ICON", "ICON.ICN"},
        {"nine characters keep the first seven and the ninth", {"text:ABCDEFGHI"}, "ABCDEFGI", "ABCDEFGI.ICN"},
        {"left goes back a place", {"text:AB", "Left", "text:X"}, "AX", "AX.ICN"},
        {"left stops at the first place", {"text:AB", "Left", "Left", "Left", "text:X"}, "XB", "XB.ICN"},
        {"right stops at the last place", {"text:A", "Right", "Right", "Right", "Right", "Right", "Right", "Right",
                                           "Right", "text:Z"}, "A      Z", "A.ICN"},
        {"there is no deletion key", {"text:AB", "Backspace", "Delete", "text:C"}, "ABC", "ABC.ICN"},
        {"60h and 7Bh fold to 40h and 5Bh", {"text:`{"}, "@[", ""},
        {"80h..BFh fold to control codes that draw nothing", {"text:A\x81" "B"}, "A B", ""},
        {"a blank field is the bare .ICN", {}, "", ""},
        {"a field that begins with a space", {"text: AB"}, " AB", ""},
        {"a folder in the name", {"text:SUB\\X"}, "SUB\\X", ""},
        {"a drive in the name", {"text:C:X"}, "C:X", ""},
        {"the host's separator in the name", {"text:SUB/X"}, "SUB/X", ""},
    };
    for (const Case& c : cases) {
        FilePanelRun r;
        std::filesystem::create_directory(r.path("SUB"));
        const IconImage& icon = DEFAULT_ICON;   // the blank icon of a fresh editor
        std::set<std::string> before = r.folder();
        r.key("S");
        EXPECT_TRUE(r.shows(SAVE_BUTTON_PLACE, SAVE_RAISED)) << c.name;
        for (const std::string& k : c.keys) {
            if (k.rfind("text:", 0) == 0) r.type(k.substr(5));
            else r.key(k);
        }
        EXPECT_EQ(r.field(), c.field) << c.name;
        uint32_t bells = r.bells();
        r.key("Enter");
        if (c.saved.empty()) {
            EXPECT_TRUE(r.diskErrorShown()) << c.name;
            EXPECT_EQ(r.bells(), bells + 1) << c.name;
            r.key("Enter");
            EXPECT_EQ(r.folder(), before) << c.name << ": nothing written";
            EXPECT_TRUE(std::filesystem::is_empty(r.path("SUB"))) << c.name;
        } else {
            std::set<std::string> after = before;
            after.insert(c.saved);
            EXPECT_EQ(r.folder(), after) << c.name;
            EXPECT_EQ(r.bytes(c.saved), bytesOf(icon)) << c.name;
        }
        EXPECT_TRUE(r.allOf(MESSAGE_BOX, BLANK) && r.allOf(LIST_BOX, BLANK)) << c.name;
        EXPECT_EQ(r.m().mouse.showCounter, 0) << c.name << ": the pointer is shown";
        EXPECT_EQ(r.preview(), icon) << c.name;
    }
}

TEST(iconFileSave, theFieldOffersTheLastBaseNameAndEscapeWritesNothing) {
    FilePanelRun r;
    IconImage icon = patternIcon(2);
    r.loadOnly(icon, "HELLO.ICN");
    r.key("S");
    EXPECT_EQ(r.field(), "HELLO") << "the name last loaded";
    EXPECT_EQ(r.m().mouse.showCounter, -1) << "the pointer is hidden while the field is open";
    r.key("Esc");
    EXPECT_EQ(r.folder(), std::set<std::string>{"ZBMENU.DAT"});
    EXPECT_EQ(r.m().mouse.showCounter, 0);
    EXPECT_TRUE(r.allOf(LIST_BOX, BLANK));

    // Eight characters, saved, come back whole; the next field offers them.
    r.key("S");
    r.type("12345678");
    r.key("Enter");
    EXPECT_EQ(r.bytes("12345678.ICN"), bytesOf(icon));
    r.key("S");
    EXPECT_EQ(r.field(), "12345678");
    r.key("Esc");
}

TEST(iconFileSave, anExistingFileIsReplacedOnlyWhenYIsTheAnswer) {
    struct Case {
        const char* name;
        std::string answer;
        bool replaced;
    };
    const Case cases[] = {
        {"Y", "Y", true},
        {"y", "y", true},
        {"N", "N", false},
        {"any other key", "Enter", false},
    };
    for (const Case& c : cases) {
        FilePanelRun r;
        IconImage icon = patternIcon(21);
        r.loadOnly(icon, "OLD.ICN");
        std::vector<uint8_t> old(1234, 5);
        r.put("OLD.ICN", old);
        r.key("S");
        ASSERT_EQ(r.field(), "OLD") << "the name the icon was loaded from";
        uint32_t bells = r.bells();
        r.key("Enter");
        EXPECT_TRUE(r.fileExistsShown()) << c.name;
        EXPECT_EQ(r.bells(), bells + 1) << c.name;
        // Presses do not answer the question.
        r.press({40, 105});
        r.press(SAVE_AT);
        EXPECT_TRUE(r.fileExistsShown()) << c.name;
        r.key(c.answer);
        EXPECT_EQ(r.bytes("OLD.ICN"), c.replaced ? bytesOf(icon) : old) << c.name;
        EXPECT_EQ(r.folder(), (std::set<std::string>{"OLD.ICN", "ZBMENU.DAT"})) << c.name << ": no other file";
        EXPECT_TRUE(r.allOf(MESSAGE_BOX, BLANK)) << c.name;
        EXPECT_FALSE(r.diskErrorShown()) << c.name;
        EXPECT_TRUE(r.inEditor()) << c.name;
    }
}

TEST(iconFileSave, aFullDiskKeepsTheOldFileAndLeavesNoPartOfTheNew) {
    for (bool overwrite : {true, false}) {
        FilePanelRun r;
        IconImage icon = patternIcon(8);
        r.loadOnly(icon, "X.ICN");
        std::vector<uint8_t> old(kIconBytes, 3);
        if (overwrite) r.put("KEEP.ICN", old);
        std::set<std::string> before = r.folder();
        // Room for 1,000 bytes: less than an icon.
        r.m().dos.drives[2].freeBytesLimit = 1000;
        r.key("S");
        r.type("KEEP");
        r.key("Enter");
        if (overwrite) {
            ASSERT_TRUE(r.fileExistsShown());
            r.key("y");
        }
        EXPECT_TRUE(r.diskErrorShown()) << (overwrite ? "overwrite" : "new file");
        r.key("Enter");
        EXPECT_EQ(r.folder(), before) << (overwrite ? "overwrite" : "new file");
        if (overwrite) {
            EXPECT_EQ(r.bytes("KEEP.ICN"), old) << "the old file byte for byte";
        }
        EXPECT_TRUE(r.allOf(MESSAGE_BOX, BLANK));
        EXPECT_EQ(r.preview(), icon);
    }
}

TEST(iconFileSave, anIoErrorWhileReplacingKeepsTheOldFile) {
    // The disk fails while the new bytes are written: a critical error,
    // which ends the program, and the old file is still there as it was,
    // with nothing beside it.
    FilePanelRun r;
    r.loadOnly(patternIcon(8), "X.ICN");
    std::vector<uint8_t> old(kIconBytes, 3);
    r.put("KEEP.ICN", old);
    r.key("S");
    r.type("KEEP");
    r.key("Enter");
    ASSERT_TRUE(r.fileExistsShown());
    r.m().dos.failReplaceAt = uint8_t(ReplaceStep::write);
    r.m().dos.failReplaceWith = EIO;
    r.user.key("Y");
    EXPECT_TRUE(r.session.ended());
    EXPECT_EQ(r.bytes("KEEP.ICN"), old);
    EXPECT_EQ(r.folder(), (std::set<std::string>{"KEEP.ICN", "ZBMENU.DAT"}));
}

TEST(iconFileSave, anIconSavedInTheEditorShowsOnTheMenuPageThatNamesIt) {
    FilePanelRun r;
    r.put("ZBMENU.DAT", menuDataNaming("MINE"));
    // Fill the canvas with colour 40 and a line of 200 over it.
    r.press(paletteCell(40));
    r.key("f");
    r.press(canvasOf(260, 80));
    r.press(paletteCell(200));
    r.key("l");
    r.run(drag({canvasOf(245, 75), canvasOf(290, 95)}));
    IconImage painted = r.preview();
    r.key("S");
    r.type("MINE");
    r.key("Enter");
    ASSERT_EQ(r.bytes("MINE.ICN"), bytesOf(painted));
    r.key("Esc");
    r.key("y");
    ASSERT_TRUE(r.inMenu());
    IconImage cell;
    for (int y = 0; y < kIconHeight; ++y)
        for (int x = 0; x < kIconWidth; ++x) cell[y * kIconWidth + x] = r.pixel(x, y);
    EXPECT_EQ(cell, painted);
}
