// The menu data file's reader, through the DOS services of a machine: what
// it reads and that a failure is reported, not rung; the menu that reads it
// decides how a failure is told.
#include <gtest/gtest.h>

#include <vector>

#include "data/icon_image.h"
#include "data/menu_data.h"
#include "tests/test_support.h"

namespace {

struct OnADrive {
    TempDir dir;
    ActiveMachine active{headlessSettings(dir)};
};

}  // namespace

TEST(menuData, missingFileIsReportedWithoutABell) {
    OnADrive d;
    MenuData data;
    setDefaultMenuData(data);
    EXPECT_FALSE(loadMenuData(data));
    EXPECT_EQ(d.active.m.console.bellCount, 0u);
    EXPECT_TRUE(d.active.m.console.output.empty());
}

TEST(menuData, shortFileReplacesOnlyTheStartOfTheArea) {
    OnADrive d;
    writeHostFile(d.dir.file("HALF.ICN"), std::vector<uint8_t>(kIconBytes / 2, 7));
    IconImage area;
    area.fill(3);
    ASSERT_TRUE(loadFile("HALF.ICN", area.data(), kIconBytes));
    EXPECT_EQ(area[0], 7);
    EXPECT_EQ(area[kIconBytes / 2 - 1], 7);
    EXPECT_EQ(area[kIconBytes / 2], 3);
}

struct IconCase {
    const char* what;
    const char* iconField;
    bool fileThere;
    bool showsDefault;
    bool unreadable;
};

TEST(menuData, entryIconsSayWhenTheirFileCannotBeRead) {
    constexpr IconCase CASES[] = {
        {"no icon named", "", false, true, false},
        {"its file there", "DISK", true, false, false},
        {"its file missing", "GONE", false, true, true},
    };
    for (const IconCase& c : CASES) {
        OnADrive d;
        if (c.fileThere) writeHostFile(d.dir.file("DISK.ICN"), std::vector<uint8_t>(kIconBytes, 9));
        MenuEntry entry{};
        setField(entry.Icon, c.iconField);
        IconImage area{};
        EntryIcon icon = loadEntryIcon(entry, area);
        EXPECT_EQ(icon.image == &DEFAULT_ICON, c.showsDefault) << c.what;
        EXPECT_EQ(icon.unreadable, c.unreadable) << c.what;
        EXPECT_EQ(d.active.m.console.bellCount, 0u) << c.what;
    }
}
