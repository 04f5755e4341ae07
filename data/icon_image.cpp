// Icon naming and loading.
#include "data/icon_image.h"

#include <cstring>

bool iconFileName(const MenuEntry& entry, char* out) {
    if (fieldEmpty(entry.Icon)) return false;
    int n = 0;
    while (n < kFieldBytes && entry.Icon[n] != ' ' && entry.Icon[n] != '.') {
        out[n] = char(entry.Icon[n]);
        ++n;
    }
    std::memcpy(out + n, ".ICN", 5);
    return true;
}

EntryIcon loadEntryIcon(const MenuEntry& entry, IconImage& loadArea) {
    char name[kFieldBytes + 5];
    if (!iconFileName(entry, name)) return {&DEFAULT_ICON, false};
    if (!loadFile(name, loadArea.data(), kIconBytes)) return {&DEFAULT_ICON, true};
    return {&loadArea, false};
}
