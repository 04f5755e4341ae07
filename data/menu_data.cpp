// The menu data file: default contents, field access, markers, and the one
// routine by which the menu reads whole files.
#include "data/menu_data.h"

#include <algorithm>
#include <cstring>

#include "platform/dos_services.h"

void setDefaultMenuData(MenuData& data) {
    std::memset(&data, ' ', kSettingsOffset);
    std::memset(&data.settings, 0, sizeof data.settings);
}

std::string_view fieldText(const std::array<uint8_t, kFieldBytes>& field) {
    std::size_t n = field.size();
    while (n > 0 && field[n - 1] == ' ') --n;
    return {reinterpret_cast<const char*>(field.data()), n};
}

bool fieldEmpty(const std::array<uint8_t, kFieldBytes>& field) { return fieldText(field).empty(); }

void setField(std::array<uint8_t, kFieldBytes>& field, std::string_view text) {
    field.fill(' ');
    std::memcpy(field.data(), text.data(), std::min<std::size_t>(text.size(), field.size()));
}

bool asksForParameters(const MenuEntry& e) { return e.Name[0] == '?' || e.Name[1] == '?'; }

bool usesRunner(const MenuEntry& e) { return e.Name[0] == '*' || e.Name[1] == '*'; }

bool isBatchFile(const MenuEntry& e) {
    for (int i = 0; i + 1 < kFieldBytes; ++i)
        if (e.Name[i] == '.') return e.Name[i + 1] == 'B' || e.Name[i + 1] == 'b';
    return false;
}

bool loadFile(const char* name, uint8_t* area, uint16_t capacity) {
    DosResult h = dosOpen(name, 2);
    if (h.carry) return false;
    uint16_t handle = h.ax;
    // The length is found and the file rewound, as the menu always has; the
    // read then takes at most the capacity.
    bool ok = dosSeek(handle, 2, 0).ok() && dosSeek(handle, 0, 0).ok() && dosRead(handle, area, capacity).ok();
    bool closed = dosClose(handle).ok();
    return ok && closed;
}

bool loadMenuData(MenuData& data) {
    return loadFile(kMenuDataFile, reinterpret_cast<uint8_t*>(&data), kMenuDataBytes);
}
