// The menu data file ZBMENU.DAT and its image in memory, MenuData: 100
// entries of 128 bytes, page by page, then 16 bytes of settings. The file
// has no header, count or checksum: a byte's position alone gives its
// meaning. The layout part of this header depends on nothing; loadFile and
// loadMenuData use the DOS services. Allocates nothing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

constexpr int kPages = 4;
constexpr int kEntriesPerPage = 25;
constexpr int kEntries = kPages * kEntriesPerPage;
constexpr int kFieldBytes = 20;
constexpr int kEntryBytes = 128;
constexpr int kPageBytes = kEntriesPerPage * kEntryBytes;   // 3,200
constexpr int kSettingsOffset = kEntries * kEntryBytes;     // 12,800
constexpr int kMenuDataBytes = kSettingsOffset + 16;        // 12,816
constexpr char kMenuDataFile[] = "ZBMENU.DAT";

// One entry: five space-padded text fields of the PC character set and a
// reserved tail carried along unchanged.
struct MenuEntry {
    std::array<uint8_t, kFieldBytes> Title;   // shown by the editor, never on the pages
    std::array<uint8_t, kFieldBytes> Icon;    // base name of the .ICN file; empty = default icon
    std::array<uint8_t, kFieldBytes> Drive;   // "C:", as typed at the DOS prompt
    std::array<uint8_t, kFieldBytes> Path;    // "\GAMES", from the root; "\" is the root
    std::array<uint8_t, kFieldBytes> Name;    // "?*PROG.EXE": markers, then the file name
    std::array<uint8_t, 28> reserved;         // spaces in every entry the system creates
};
static_assert(sizeof(MenuEntry) == kEntryBytes);

enum AudioDevice : uint8_t { audioNone = 0, audioPcSpeaker = 1, audioAdLib = 2, audioRoland = 3 };

struct MenuSettings {
    uint8_t pauseOnReturn;          // 0 off, any other value on
    uint8_t dimMinutes;             // 0 never, 1..30
    std::array<uint8_t, 11> reserved;   // 0; written back as held
    uint8_t audioDevice;            // AudioDevice
    uint8_t timbre;                 // 0..255
    uint8_t volume;                 // 0..127
};
static_assert(sizeof(MenuSettings) == 16);

// The exact image of ZBMENU.DAT, 12,816 bytes.
struct MenuData {
    std::array<MenuEntry, kEntries> entries;   // page 1 entries 1..25, then pages 2, 3, 4
    MenuSettings settings;
};
static_assert(sizeof(MenuData) == kMenuDataBytes);
static_assert(offsetof(MenuData, settings) == kSettingsOffset);

// Before any file is read: 12,800 spaces and 16 zero bytes.
void setDefaultMenuData(MenuData& data);

// Entry e (1..25) of page p (1..4).
inline MenuEntry& entryOf(MenuData& data, int page, int entry) {
    return data.entries[(page - 1) * kEntriesPerPage + (entry - 1)];
}

// The text of a field without its trailing spaces; leading spaces stay.
std::string_view fieldText(const std::array<uint8_t, kFieldBytes>& field);
bool fieldEmpty(const std::array<uint8_t, kFieldBytes>& field);
// Copies text into a field, cut at 20 bytes and padded with spaces.
void setField(std::array<uint8_t, kFieldBytes>& field, std::string_view text);

// The markers in the first two characters of Name.
bool asksForParameters(const MenuEntry& e);   // "?"
bool usesRunner(const MenuEntry& e);          // "*"
// "B" or "b" right after the first "." of Name.
bool isBatchFile(const MenuEntry& e);

// Reads a whole file into area, at most capacity bytes; a shorter file
// replaces only the start of the area. False when the file cannot be opened
// or read; the area keeps what was not read into it. The format only
// reports: the program decides how a failure is told (the menu rings the
// bell once a file).
bool loadFile(const char* name, uint8_t* area, uint16_t capacity);
// loadFile of ZBMENU.DAT into data.
bool loadMenuData(MenuData& data);
