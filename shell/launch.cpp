// A left press on a cell: the press effect, the parameter prompt, the batch
// file ZBTMP.BAT (and RES.COM for runner entries), and the hand-off to the
// command interpreter through the BIOS keyboard buffer, with the program
// that the batch file runs told to DOS. Depends on the DOS, firmware and
// mouse services and the display; allocates the program's name for the
// hand-off.
#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <string_view>

#include "display/text_screen.h"
#include "platform/dos_services.h"
#include "platform/mouse_driver.h"
#include "platform/pc_firmware.h"
#include "platform/ports.h"
#include "runner/runner_image.h"
#include "shell/menu.h"
#include "sound/click.h"

namespace {

constexpr int kMaxParameters = 32;
constexpr char BATCH_FILE[] = "ZBTMP.BAT";
constexpr char RUNNER_FILE[] = "RES.COM";
// What ends a command's name on a line, as the command interpreter cuts it.
constexpr std::string_view PROGRAM_NAME_ENDS = " \t,;=+/";

// Head 001Eh, tail 0032h and ten key words: "ZBTMP.BAT" and Enter. The scan
// bytes are what the menu has always written; the command interpreter reads
// only the characters.
constexpr std::array<uint8_t, 24> KEY_QUEUE_IMAGE = {
    0x1E, 0x00, 0x32, 0x00,
    0x5A, 0x1E, 0x42, 0x30, 0x54, 0x34, 0x4D, 0x34, 0x50, 0x34,
    0x2E, 0x34, 0x42, 0x30, 0x41, 0x1E, 0x54, 0x14, 0x0D, 0x1C,
};

// The parameter prompt: "Enter Optional Parameters: [", a field of 32
// blanks, "]", at row 4, column 9; the field is columns 37..68.
constexpr int PROMPT_ROW = 4;
constexpr int PROMPT_COLUMN = 9;
constexpr int FIELD_COLUMN = 37;
constexpr char PROMPT_TEXT[] = "Enter Optional Parameters: [                                ]";
static_assert(sizeof PROMPT_TEXT - 1 == 61);

// The batch text while it is built: at most 132 bytes for a plain launch
// and 92 for a runner launch.
struct BatchText {
    std::array<char, 160> bytes{};
    int length = 0;
    int programLineStart = 0, programLineEnd = 0;   // a plain launch's program line, without its line end
    void add(std::string_view s) {
        for (char c : s)
            if (length < int(bytes.size())) bytes[length++] = c;
    }
    void line(std::string_view s) {
        add(s);
        add("\r\n");
    }
};

struct Parameters {
    std::array<char, kMaxParameters> chars{};
    int length = 0;
    std::string_view text() const { return {chars.data(), std::size_t(length)}; }
};

uint8_t* pixelAt(int x, int y) { return videoMemory() + y * kScreenWidth + x; }

// The button sinks: its inside moves one pixel right and down, read from the
// bottom right backwards so no pixel is overwritten before it is read.
void sinkInside(const ScreenRect& r) {
    for (int y = r.bottom - 1; y >= r.top + 1; --y)
        for (int x = r.right - 1; x >= r.left + 1; --x) *pixelAt(x + 1, y + 1) = *pixelAt(x, y);
}

void raiseInside(const ScreenRect& r) {
    for (int y = r.top + 1; y <= r.bottom - 1; ++y)
        for (int x = r.left + 1; x <= r.right - 1; ++x) *pixelAt(x, y) = *pixelAt(x + 1, y + 1);
}

// Drawn on the screen only: the page buffer keeps the button raised.
void pressEffect(const Cell& cell) {
    const ScreenRect& r = cell.rect;
    mouseHide();
    sinkInside(r);
    mouseShow();
    mouseHide();
    drawRow(r.left, r.right, r.top, panelColour::dark);
    drawColumn(r.left, r.top, r.bottom, panelColour::dark);
    *pixelAt(r.right, r.top + 1) = panelColour::face;
    *pixelAt(r.left + 1, r.bottom) = panelColour::face;
    mouseShow();
    shortPause();
    mouseHide();
    raiseInside(r);
    mouseShow();
    mouseHide();
    drawRow(r.left, r.right - 1, r.top, panelColour::light);
    drawColumn(r.left, r.top + 1, r.bottom - 1, panelColour::light);
    drawColumn(r.right, r.top + 1, r.bottom - 1, panelColour::dark);
    drawRow(r.left + 1, r.right, r.bottom, panelColour::dark);
    *pixelAt(r.right, r.top) = panelColour::face;
    *pixelAt(r.left, r.bottom) = panelColour::face;
    mouseShow();
}

// Reads the optional parameters on the text screen. The mouse is not read
// and the prompt cannot cancel the launch: Escape only empties the field.
void askForParameters(Parameters& p) {
    videoSetMode(videoMode::text);
    putChars(PROMPT_ROW, PROMPT_COLUMN, reinterpret_cast<const uint8_t*>(PROMPT_TEXT), sizeof PROMPT_TEXT - 1);
    setCursorPos(PROMPT_ROW, FIELD_COLUMN);
    for (;;) {
        uint8_t ch = uint8_t(keyboardRead());
        if (ch == keyChar::escape) {
            p.length = 0;
            return;
        }
        if (ch == keyChar::enter) return;
        if (ch == keyChar::backspace) {
            if (p.length == 0) continue;
            --p.length;
            putChar(PROMPT_ROW, FIELD_COLUMN + p.length, ' ');
            setCursorPos(PROMPT_ROW, FIELD_COLUMN + p.length);
            continue;
        }
        if (ch < 0x20 || ch > 0x7E || p.length == kMaxParameters) continue;
        putChar(PROMPT_ROW, FIELD_COLUMN + p.length, ch);
        p.chars[p.length++] = char(ch);
        setCursorPos(PROMPT_ROW, FIELD_COLUMN + p.length);
    }
}

// Builds the lines of a plain launch; false when the entry lacks a field.
bool plainLaunch(const MenuEntry& e, const Parameters& p, uint8_t pauseOnReturn, BatchText& b) {
    if (fieldEmpty(e.Drive) || fieldEmpty(e.Path) || fieldEmpty(e.Name)) return false;
    b.line(fieldText(e.Drive));
    b.add("CD");
    b.line(fieldText(e.Path));
    b.programLineStart = b.length;
    if (isBatchFile(e)) b.add("CALL ");
    std::string_view name = fieldText(e.Name);
    if (e.Name[0] == '?') {
        b.add(name.substr(1));
        b.add(" ");
    } else {
        b.add(name);
    }
    b.add(p.text());
    b.programLineEnd = b.length;
    b.add("\r\n");
    if (pauseOnReturn) b.line("PAUSE");
    b.line("CD\\");
    b.line("ZB");
    return true;
}

// The single runner line: the whole path of the program, so the runner
// changes the directory itself.
bool runnerLaunch(const MenuEntry& e, const Parameters& p, uint8_t pauseOnReturn, BatchText& b) {
    if (fieldEmpty(e.Path) || fieldEmpty(e.Name)) return false;
    b.add("RES ");
    if (pauseOnReturn) b.add("-p ");
    b.add(std::string_view(reinterpret_cast<const char*>(e.Drive.data()), 1));
    b.add(":");
    std::string_view path = fieldText(e.Path);
    if (path.size() != 1) b.add(path);
    b.add("\\");
    std::string_view name = fieldText(e.Name);
    std::size_t markers = asksForParameters(e) ? 2 : 1;
    b.add(name.size() > markers ? name.substr(markers) : std::string_view{});
    b.add(" ");
    b.add(p.text());
    return true;
}

// Creates the file anew and writes it in one piece; a short write fails.
bool writeWholeFile(const char* name, const void* bytes, uint16_t count) {
    DosResult h = dosCreate(name, 0);
    if (h.carry) return false;
    DosResult w = dosWrite(h.ax, bytes, count);
    bool closed = dosClose(h.ax).ok();
    return w.ok() && w.ax == count && closed;
}

// Tells DOS which program the batch file's program line runs: the first
// word of the line in the entry's drive and directory, where the drive
// and CD lines before it leave the interpreter. A session that runs host
// programs from the menu only runs that one, from that line.
void handOff(const MenuEntry& e, const BatchText& b) {
    std::string_view line(b.bytes.data() + b.programLineStart, std::size_t(b.programLineEnd - b.programLineStart));
    std::string program(fieldText(e.Drive));
    std::string_view path = fieldText(e.Path);
    program += path;
    if (path.back() != '\\') program += '\\';
    program += line.substr(0, line.find_first_of(PROGRAM_NAME_ENDS));
    dosHandOffProgram(program, BATCH_FILE, line);
}

void backToThePage(const RunRecord& s, bool textModeOn) {
    if (!textModeOn) return;
    videoSetMode(videoMode::graphics);
    applyProgramPalette();
    setPagePointer(s.currentPage);
    showPage(s);
}

}  // namespace

bool launchBatchText(const MenuEntry& entry, std::string_view parameters, uint8_t pauseOnReturn, std::string& out) {
    Parameters p;
    p.length = int(std::min<std::size_t>(parameters.size(), kMaxParameters));
    std::memcpy(p.chars.data(), parameters.data(), std::size_t(p.length));
    BatchText batch;
    batch.line("@ECHO OFF");
    bool built = usesRunner(entry) ? runnerLaunch(entry, p, pauseOnReturn, batch)
                                   : plainLaunch(entry, p, pauseOnReturn, batch);
    if (built) out.assign(batch.bytes.data(), std::size_t(batch.length));
    return built;
}

void launchEntry(RunRecord& s, const Cell& cell) {
    resetDimmer(s);
    clickOn(s.click, s.menuData.settings);
    pressEffect(cell);
    clickOff(s.click, s.menuData.settings);

    const MenuEntry& entry = entryOf(s.menuData, s.currentPage, cell.index + 1);
    Parameters parameters;
    BatchText batch;
    batch.line("@ECHO OFF");
    bool textModeOn = false;
    if (asksForParameters(entry)) {
        askForParameters(parameters);
        textModeOn = true;
    }
    uint8_t pause = s.menuData.settings.pauseOnReturn;
    bool runner = usesRunner(entry);
    if (!(runner ? runnerLaunch(entry, parameters, pause, batch) : plainLaunch(entry, parameters, pause, batch))) {
        backToThePage(s, textModeOn);
        return;
    }
    if (runner && !writeWholeFile(RUNNER_FILE, RUNNER_IMAGE, uint16_t(RUNNER_IMAGE_SIZE))) {
        beep();
        backToThePage(s, textModeOn);
        return;
    }
    if (!writeWholeFile(BATCH_FILE, batch.bytes.data(), uint16_t(batch.length))) {
        beep();
        backToThePage(s, textModeOn);
        return;
    }
    if (!runner) handOff(entry, batch);
    videoSetMode(videoMode::text);
    restoreSystemPalette(s.savedPalette);
    // No key stroke may land half-way through the new head, tail and words.
    disableInterrupts();
    std::memcpy(memoryAt(kBiosDataSegment, bda::kbdBufferHead), KEY_QUEUE_IMAGE.data(), KEY_QUEUE_IMAGE.size());
    enableInterrupts();
    dosTerminate(0);
}
