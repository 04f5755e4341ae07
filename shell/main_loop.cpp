// The menu at rest: polls the buttons and the keyboard, turns pages, starts
// launches and editors, and runs the screen dimmer.
#include <algorithm>

#include "assets/program_palette.h"
#include "display/icon_cells.h"
#include "platform/dos_services.h"
#include "platform/mouse_driver.h"
#include "platform/pc_firmware.h"
#include "shell/menu.h"

namespace {

constexpr int SECONDS_PER_MINUTE = 60;

// The palette darkens; the picture stays. The press or key that ends the
// wait is used up by it.
void dimUntilWoken(RunRecord& s) {
    for (std::size_t i = 0; i < PROGRAM_PALETTE.size(); ++i) s.dimmedPalette.rgb[i] = PROGRAM_PALETTE[i] / 4;
    writePalette(s.dimmedPalette);
    for (;;) {
        if (mousePressCount(0).count) break;
        if (mousePressCount(1).count) break;
        if (keyboardPeek(nullptr)) {
            keyboardRead();
            break;
        }
    }
    resetDimmer(s);
    applyProgramPalette();
}

void dimmerStep(RunRecord& s) {
    if (s.menuData.settings.dimMinutes == 0) return;
    uint8_t second = dosGetTime().second;
    if (second == s.lastClockSecond) return;
    s.lastClockSecond = second;
    if (--s.dimCountdown == 0) dimUntilWoken(s);
}

void nextPage(RunRecord& s) {
    resetDimmer(s);
    if (++s.currentPage == kPages + 1) s.currentPage = 1;
    setPagePointer(s.currentPage);
    showPage(s);
}

}  // namespace

void resetDimmer(RunRecord& s) {
    s.dimCountdown = uint16_t(s.menuData.settings.dimMinutes * SECONDS_PER_MINUTE);
}

Cell cellAt(int x, int y) {
    // The driver's range keeps the pointer on the screen; the clamps keep a
    // cell for any position all the same.
    int column = std::clamp(x / kIconWidth, 0, kCellsAcross - 1);
    int row = std::clamp(y / kIconHeight, 0, kCells / kCellsAcross - 1);
    int index = kCellsAcross * row + column;
    return {index, cellRect(index)};
}

NextScreen runMainLoop(RunRecord& s) {
    for (;;) {
        dimmerStep(s);

        MouseButtonCount left = mousePressCount(0);
        if (left.count) {
            launchEntry(s, cellAt(left.x / kMouseUnitsPerPixelAcross, left.y));
            continue;
        }

        if (mousePressCount(1).count) {
            nextPage(s);
            continue;
        }

        if (!keyboardPeek(nullptr)) continue;
        resetDimmer(s);
        uint16_t key = keyboardRead();
        if ((key & 0xFF) == keyChar::escape) quitMenu(s);
        if (key == keyWord::f1) {
            mouseHide();
            return NextScreen::dataEditor;
        }
        if (key == keyWord::f2) {
            mouseHide();
            return NextScreen::iconEditor;
        }
    }
}
