// The four pages: rendered off screen into their PageBuffers at every
// enterMenu, so turning a page is one 64,000-byte copy.
#include <cstring>

#include "assets/page_pointers.h"
#include "display/icon_cells.h"
#include "platform/memory_map.h"
#include "platform/mouse_driver.h"
#include "shell/menu.h"

namespace {
constexpr std::size_t PAGE_PICTURE_BYTES = 64000;
}

void buildPage(RunRecord& s, int page, uint8_t* buffer) {
    // The 25 cells cover the whole buffer, so it is not cleared first. An
    // icon file that cannot be read rings once and shows the default icon.
    for (int cell = 0; cell < kCells; ++cell) {
        EntryIcon icon = loadEntryIcon(entryOf(s.menuData, page, cell + 1), s.iconLoadArea);
        if (icon.unreadable) beep();
        placeIcon(buffer, cell, *icon.image);
    }
}

void buildPages(RunRecord& s) {
    for (int page = 1; page <= kPages; ++page) buildPage(s, page, pageBuffer(s, page));
}

void showPage(const RunRecord& s) {
    int page = s.currentPage >= 1 && s.currentPage <= 3 ? s.currentPage : 4;
    // Hidden while the copy runs, so the driver does not restore stale
    // pixels under the pointer afterwards.
    mouseHide();
    std::memcpy(videoMemory(), pageBuffer(s, page), PAGE_PICTURE_BYTES);
    mouseShow();
}

void setPagePointer(int page) {
    mouseSetGraphicsPointer(kPagePointerHotX, kPagePointerHotY, PAGE_POINTERS[page - 1].data());
}
