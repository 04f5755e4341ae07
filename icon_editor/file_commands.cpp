// The icon editor's file commands: Load and Save of .ICN files (the icon
// as it is, 2,560 bytes) through iconLoadArea, Import and Export of PCX
// pictures through the first two of the run's page buffers, which the menu
// renders afresh when the editor is left. Every command shows its button
// pressed first, also when reached by a key, and ends back in the editor's
// main loop. Depends on the file dialogs, the PCX coder, the display
// services and the run's record; allocates nothing.
#include <cstring>

#include "assets/message_bitmaps.h"
#include "assets/program_palette.h"
#include "display/graphics_text.h"
#include "display/screen.h"
#include "icon_editor/file_dialogs.h"
#include "icon_editor/icon_editor.h"
#include "icon_editor/pcx.h"
#include "platform/mouse_driver.h"
#include "platform/pc_firmware.h"

namespace {

constexpr uint16_t kPageBufferBytes = 64000;
static_assert(kPageBufferBytes == kPcxPixels && kPcxLargestExport <= kPageBufferBytes);

// Import reads the file into the first page buffer and decodes it into the
// second; export builds the picture in the first and the file in the second.
constexpr int PICTURE_PAGE_OF_EXPORT = 1;
constexpr int FILE_PAGE_OF_EXPORT = 2;
constexpr int FILE_PAGE_OF_IMPORT = 1;
constexpr int PICTURE_PAGE_OF_IMPORT = 2;

// The titles of the PCX dialogs: blue letters over a grey shadow one pixel
// down and right, inside the sunken message box.
constexpr uint8_t TITLE_SIZE = 2;
constexpr ScreenPoint TITLE_SHADOW_AT{13, 105};
constexpr ScreenPoint TITLE_AT{12, 104};
constexpr uint8_t TITLE_SHADOW = 24;
constexpr uint8_t TITLE_COLOUR = 1;
constexpr ScreenPoint INVALID_PCX_AT{9, 104};

struct FileButton {
    BitmapPlace place;
    const uint8_t* const* pressed;
    const uint8_t* const* raised;
};
const FileButton LOAD_FEEDBACK{LOAD_BUTTON_PLACE, &LOAD_PRESSED, &LOAD_RAISED};
const FileButton SAVE_FEEDBACK{SAVE_BUTTON_PLACE, &SAVE_PRESSED, &SAVE_RAISED};

void showButtonPressed(const FileButton& b) {
    drawBitmap(b.place.x, b.place.y, *b.pressed);
    shortPause();
    drawBitmap(b.place.x, b.place.y, *b.raised);
}

void showTitle(std::string_view title) {
    animateMessageBox();
    drawText(title, TITLE_SIZE, TITLE_SHADOW_AT.x, TITLE_SHADOW_AT.y, TITLE_SHADOW);
    drawText(title, TITLE_SIZE, TITLE_AT.x, TITLE_AT.y, TITLE_COLOUR);
}

// The icon from PREVIEW, 40 rows of 64, into rows `stride` bytes apart.
void takePreview(uint8_t* to, int stride) {
    for (int j = 0; j < kIconHeight; ++j)
        std::memcpy(to + j * stride, videoMemory() + (PREVIEW.top + j) * kScreenWidth + PREVIEW.left, kIconWidth);
}

// The icon becomes the document: PREVIEW whole, and CANVAS from it.
void showIcon(const IconImage& icon) {
    mouseHide();
    for (int j = 0; j < kIconHeight; ++j)
        std::memcpy(videoMemory() + (PREVIEW.top + j) * kScreenWidth + PREVIEW.left, icon.data() + j * kIconWidth,
                    kIconWidth);
    refreshCanvas();
    mouseShow();
}

void showInvalidPicture() {
    clearMessageBox();
    drawText("INVALID PCX", TITLE_SIZE, INVALID_PCX_AT.x, INVALID_PCX_AT.y, TITLE_COLOUR);
    for (;;) {
        if (mousePressCount(0).count) return;
        if (keyboardPeek(nullptr)) {
            keyboardRead();
            return;
        }
    }
}

}  // namespace

void loadIcon(IconEditorState& e) {
    showButtonPressed(LOAD_FEEDBACK);
    IconImage& area = e.run.iconLoadArea;
    // A file shorter than an icon replaces only the first rows of the area;
    // the rest shows what the area held before.
    if (runListDialog(e, "*.ICN", e.icnListTop, "ICN") &&
        readWholeFile(editorFileNameText(e), area.data(), kIconBytes, nullptr))
        showIcon(area);
    closeFileDialog();
}

void saveIcon(IconEditorState& e) {
    showButtonPressed(SAVE_FEEDBACK);
    if (editFileName(e, "ICN")) {
        IconImage& area = e.run.iconLoadArea;
        takePreview(area.data(), kIconWidth);
        writeNewFile(editorFileNameText(e), area.data(), kIconBytes);
    }
    clearMessageBox();
    clearListBox();
    mouseShow();
}

void importPcx(IconEditorState& e) {
    showButtonPressed(LOAD_FEEDBACK);
    showTitle("IMPORT PCX");
    uint8_t* file = pageBuffer(e.run, FILE_PAGE_OF_IMPORT);
    uint8_t* picture = pageBuffer(e.run, PICTURE_PAGE_OF_IMPORT);
    uint16_t length = 0;
    if (runListDialog(e, "*.PCX", e.pcxListTop, "PCX") &&
        readWholeFile(editorFileNameText(e), file, kPageBufferBytes, &length)) {
        if (decodePcx(file, length, picture)) {
            IconImage icon;
            cutIcon(picture, icon);
            showIcon(icon);
        } else {
            showInvalidPicture();
        }
    }
    closeFileDialog();
}

void exportPcx(IconEditorState& e) {
    showButtonPressed(SAVE_FEEDBACK);
    showTitle("EXPORT PCX");
    if (editFileName(e, "PCX")) {
        uint8_t* picture = pageBuffer(e.run, PICTURE_PAGE_OF_EXPORT);
        uint8_t* file = pageBuffer(e.run, FILE_PAGE_OF_EXPORT);
        std::memset(picture, 0, kPcxPixels);
        takePreview(picture + kExportIconY * kPcxWidth + kExportIconX, kPcxWidth);
        std::size_t length = encodePcx(picture, PROGRAM_PALETTE.data(), file, kPageBufferBytes);
        writeNewFile(editorFileNameText(e), file, uint16_t(length));
    }
    clearMessageBox();
    clearListBox();
    mouseShow();
}
