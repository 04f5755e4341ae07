// Fuzz target: the loaders of the menu data file and of icons. The input's
// first 12,816 bytes (padded with spaces) are ZBMENU.DAT; what follows is
// the content of every icon file the entries name, made through DOS under
// the names the Icon fields give, and is also read as a PNG, as the icon
// converter reads one. The menu's loaders read them all back and place
// every icon on a page; nothing may crash, read or write out of bounds,
// or leave a file open.
//
// Allocates one machine, one page and one temporary drive folder for the
// process, removed when it ends.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "data/icon_image.h"
#include "data/menu_data.h"
#include "display/icon_cells.h"
#include "host/screenshot.h"
#include "platform/dos_services.h"
#include "platform/machine.h"

namespace {

constexpr std::size_t kPageBytes = 320 * 200;
constexpr std::size_t kLargestInput = kMenuDataBytes + 4 * kIconBytes;
constexpr PngLimits ICON_SIZE{kIconWidth, kIconHeight};

[[noreturn]] void broken(const char* rule) {
    std::fprintf(stderr, "broken: %s\n", rule);
    std::abort();
}

struct Fixture {
    std::string drive;
    std::string pngPath;
    Machine* m = nullptr;
    std::vector<uint8_t> page = std::vector<uint8_t>(kPageBytes);

    Fixture() {
        char pattern[] = "/tmp/zb-loaders-XXXXXX";
        if (!mkdtemp(pattern)) std::abort();
        drive = pattern;
        pngPath = drive + "/input.png";
        MachineSettings s;
        s.drives = {{'C', drive}};
        m = new Machine(s);
        setActiveMachine(m);
        std::atexit([] { std::filesystem::remove_all(fixture().drive); });
    }
    // Never destroyed: the folder's removal at exit needs it still there.
    static Fixture& fixture() {
        static Fixture& f = *new Fixture;
        return f;
    }
};

bool anyFileOpen(const Machine& m) {
    for (int h = kFirstFileHandle; h < kMaxHandles; ++h)
        if (m.dos.files[h].open) return true;
    return false;
}

// The icon files the entries name, made through DOS so that every name
// goes through its rules; a name DOS refuses is no file.
std::vector<std::string> makeIconFiles(const MenuData& data, const uint8_t* bytes, std::size_t size) {
    std::vector<std::string> made;
    for (const MenuEntry& e : data.entries) {
        char name[kFieldBytes + 5];
        if (!iconFileName(e, name)) continue;
        DosResult h = dosCreate(name, 0);
        if (h.carry) continue;
        for (std::size_t done = 0; done < size;) {
            uint16_t chunk = uint16_t(std::min<std::size_t>(size - done, 0x8000));
            DosResult w = dosWrite(h.ax, bytes + done, chunk);
            if (w.carry || w.ax == 0) break;
            done += w.ax;
        }
        dosClose(h.ax);
        made.push_back(name);
    }
    return made;
}

}  // namespace

// An icon name that is a device's (CON.ICN is the console, as on DOS)
// opens the device: the console would wait for a key no one types here.
static bool namesADevice(const MenuEntry& e) {
    constexpr uint16_t IS_DEVICE = 0x80;   // 44h's device information bit
    char name[kFieldBytes + 5];
    if (!iconFileName(e, name)) return false;
    DosResult h = dosOpen(name, 0);
    if (h.carry) return false;
    bool device = dosGetDeviceInfo(h.ax).ax & IS_DEVICE;
    dosClose(h.ax);
    return device;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, std::size_t size) {
    Fixture& f = Fixture::fixture();
    if (size > kLargestInput) return 0;
    if (size == 0) return 0;
    std::vector<uint8_t> file(input, input + std::min<std::size_t>(size, kMenuDataBytes));
    const uint8_t* rest = input + file.size();
    std::size_t restSize = size - file.size();

    MenuData written;
    setDefaultMenuData(written);
    std::memcpy(&written, file.data(), file.size());
    DosResult h = dosCreate(kMenuDataFile, 0);
    if (h.carry) broken("the data file can be made");
    dosWrite(h.ax, file.data(), uint16_t(file.size()));
    dosClose(h.ax);
    std::vector<std::string> icons = makeIconFiles(written, rest, restSize);

    MenuData data;
    setDefaultMenuData(data);
    loadMenuData(data);
    if (std::memcmp(&data, file.data(), file.size()) != 0) broken("the data file reads back as written");
    IconImage area{};
    for (int k = 0; k < kEntries; ++k) {
        const MenuEntry& e = data.entries[k];
        if (!namesADevice(e)) placeIcon(f.page.data(), k % kCells, *loadEntryIcon(e, area).image);
        fieldText(e.Name);
        asksForParameters(e);
        usesRunner(e);
        isBatchFile(e);
    }
    if (anyFileOpen(*f.m)) broken("the loaders close every file");

    for (const std::string& name : icons) dosDelete(name);
    dosDelete(kMenuDataFile);
    f.m->console.output.clear();

    // The same bytes as the PNG an icon is converted from.
    if (std::FILE* png = std::fopen(f.pngPath.c_str(), "wb")) {
        std::fwrite(rest, 1, restSize, png);
        std::fclose(png);
        int width = 0, height = 0;
        Frame frame;
        readPngSize(f.pngPath, width, height, nullptr);
        if (readPng(f.pngPath, frame, nullptr, ICON_SIZE) &&
            (frame.width > kIconWidth || frame.height > kIconHeight || frame.width != width || frame.height != height))
            broken("a decoded PNG keeps to the limits and the size of its header");
    }
    return 0;
}
