// The check program: a small native program over the platform services,
// used by people to see that the virtual PC works and by the tests as a
// known program to drive.
#include "host/pccheck.h"

#include <cstdio>
#include <string>

#include "display/screen.h"
#include "platform/dos_services.h"
#include "platform/mouse_driver.h"
#include "platform/native_programs.h"
#include "platform/pc_firmware.h"

namespace {

constexpr uint16_t KEY_ESCAPE = 0x011B;
constexpr int SWATCH_WIDTH = 20;    // 16 x 16 swatches of 20 x 12 pixels
constexpr int SWATCH_HEIGHT = 12;
constexpr uint8_t MARK_COLOUR = 15;

// DOS takes "$" as the end of the string, so it is added here, and a text with a "$" of its own
// would stop there.
void print(const std::string& text) { dosPrintString((text + "$").c_str()); }

void showReport() {
    DosVersion v = dosGetVersion();
    DisplayCombination d = videoDisplayCombination();
    MouseReset mouse = mouseReset();
    char line[160];
    std::snprintf(line, sizeof line, "PC check: DOS %u.%02u, %u KB, display code %u, mouse %s\r\n", v.major, v.minor,
                  biosMemorySize(), d.active, mouse.status ? "found" : "not found");
    print(line);
    print("Keys are echoed; G shows the colours, T the text screen, Esc ends.\r\n");
}

// Value c goes to column c % 16 and row c / 16: 37 starts at x 100, y 24. The rows fill 192 of the
// 200 lines. The pointer is shown only after the painting is done.
void showColours() {
    videoSetMode(videoMode::graphics);
    for (int c = 0; c < 256; ++c) {
        int x0 = (c % 16) * SWATCH_WIDTH, y0 = (c / 16) * SWATCH_HEIGHT;
        for (int y = y0; y < y0 + SWATCH_HEIGHT; ++y)
            for (int x = x0; x < x0 + SWATCH_WIDTH; ++x) putPixel(x, y, uint8_t(c));
    }
    mouseReset();
    mouseShow();
}

// The driver counts 640 units over 320 pixels, so only x is halved: a click at 200, 50 marks
// pixels 99..101 by 49..51. The pointer is hidden meanwhile, so that no pixels kept from under it
// can replace the mark.
void markClick(int driverX, int driverY) {
    int cx = driverX / 2, cy = driverY;
    mouseHide();
    for (int y = cy - 1; y <= cy + 1; ++y)
        for (int x = cx - 1; x <= cx + 1; ++x) putPixel(x, y, MARK_COLOUR);
    mouseShow();
}

// Spaces are skipped and the first other non-digit ends the number. "/X" without digits is found
// with code 0; only the low byte counts, so 300 gives 44.
int exitCodeFromTail(std::string_view tail, bool* found) {
    std::size_t at = tail.find("/X");
    if (at == std::string_view::npos) at = tail.find("/x");
    *found = at != std::string_view::npos;
    if (!*found) return 0;
    int code = 0;
    for (std::size_t i = at + 2; i < tail.size(); ++i) {
        char c = tail[i];
        if (c == ' ') continue;
        if (c < '0' || c > '9') break;
        code = code * 10 + (c - '0');
    }
    return code & 0xFF;
}

}  // namespace

int pccheckMain(std::string_view commandTail) {
    bool quit = false;
    int code = exitCodeFromTail(commandTail, &quit);
    if (quit) dosTerminate(uint8_t(code));

    showReport();
    for (;;) {
        uint16_t word = 0;
        if (keyboardPeek(&word)) {
            // Peeking leaves the key in the buffer; without this read the next round would see it
            // again.
            keyboardRead();
            if (word == KEY_ESCAPE) break;
            char ch = char(word & 0xFF);
            if (ch == 'g' || ch == 'G') {
                showColours();
            } else if (ch == 't' || ch == 'T') {
                videoSetMode(videoMode::text);
                showReport();
            } else if (videoGetMode() != videoMode::graphics) {
                char line[32];
                std::snprintf(line, sizeof line, "key %04X\r\n", word);
                print(line);
            }
        }
        // Asked in text mode too, because asking clears the driver's count: a press made there is
        // not marked later.
        MouseButtonCount press = mousePressCount(0);
        if (press.count && videoGetMode() == videoMode::graphics) markClick(press.x, press.y);
    }
    // A screen already in mode 3 is not set again, which would clear the echoed keys.
    if (videoGetMode() != 0x03) videoSetMode(videoMode::text);
    return 0;
}

void registerPccheck() { registerNativeProgram("PCCHECK.EXE", pccheckMain, 16); }
