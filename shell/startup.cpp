// The menu's entry with its run's record, the start-up checks and
// allocations, enterMenu, quitMenu and the Ctrl-C and critical-error
// handlers. Depends on the platform services, the display and the sound;
// allocates the run's record (on the heap, for the program's life) and
// the four page buffers (DOS blocks, released by quitMenu).
#include <memory>

#include "display/graphics_text.h"
#include "platform/dos_services.h"
#include "platform/mouse_driver.h"
#include "platform/native_programs.h"
#include "platform/pc_firmware.h"
#include "shell/menu.h"
#include "sound/click.h"

namespace {

constexpr uint8_t MIN_DOS_MAJOR = 3;
constexpr uint8_t MIN_DOS_MINOR = 30;
constexpr uint16_t MIN_MEMORY_KB = 448;
constexpr uint8_t DISPLAY_VGA_MONO = 7;
constexpr uint8_t DISPLAY_VGA_COLOUR = 8;
constexpr uint8_t IRET_OPCODE = 0xCF;
constexpr int START_POINTER_X = 118;   // where each menu screen puts the pointer, in driver coordinates
constexpr int START_POINTER_Y = 32;

// Each start-up message stands between two line ends.
constexpr char MSG_DOS_VERSION[] = "\r\nSorry, you require DOS Version 3.3 or greater.\r\n$";
constexpr char MSG_MEMORY[] = "\r\nSorry, you need at least 448k of RAM.\r\n$";
constexpr char MSG_DISPLAY[] = "\r\nSorry, you require a VGA display adapter.\r\n$";
constexpr char MSG_NO_DRIVER[] = "\r\nSorry, you require a Mouse, no Mouse Driver Found.\r\n$";
constexpr char MSG_NO_MOUSE[] = "\r\nSorry, you require a Mouse, Mouse not Found.\r\n$";
constexpr char MSG_ALLOCATION[] = "\r\nNot enough Free RAM, Memory Allocation Error!\r\n$";
constexpr char MSG_DEALLOCATION[] = "\r\nMemory De-Allocation Error!\r\n$";
constexpr char MSG_CRITICAL[] = "A Critical Disk Error Has Occurred!  Program Terminated!$";

[[noreturn]] void refuse(const char* message) {
    dosPrintString(message);
    dosTerminate(1);
}

// Ctrl-C and Ctrl-Break never interrupt the menu, its editors or prompts.
void ignoreBreak(CpuRegisters&) {}

// A disk operation failed critically: no retry, no ignore; the screen mode
// and palette stay as they are.
void onCriticalError(CpuRegisters&) {
    dosPrintString(MSG_CRITICAL);
    beep();
    dosTerminate(1);
}

bool dosVersionAccepted() {
    DosVersion v = dosGetVersion();
    return v.major > MIN_DOS_MAJOR || (v.major == MIN_DOS_MAJOR && v.minor >= MIN_DOS_MINOR);
}

bool vgaPresent() {
    DisplayCombination d = videoDisplayCombination();
    return d.al == 0x1A && (d.active == DISPLAY_VGA_MONO || d.active == DISPLAY_VGA_COLOUR);
}

bool mouseDriverPresent() {
    FarPtr handler = dosGetVector(0x33);
    if (handler.isNull()) return false;
    return *memoryAt(handler) != IRET_OPCODE;
}

void startUp(RunRecord& s) {
    dosResizeBlock(dosGetPsp(), kProgramParagraphs);   // refused or not, the allocations tell
    if (!dosVersionAccepted()) refuse(MSG_DOS_VERSION);
    if (biosMemorySize() < MIN_MEMORY_KB) refuse(MSG_MEMORY);
    if (!vgaPresent()) refuse(MSG_DISPLAY);
    if (!mouseDriverPresent()) refuse(MSG_NO_DRIVER);
    if (mouseReset().status == 0) refuse(MSG_NO_MOUSE);
    // Blocks already taken when one is refused are left for DOS to release
    // at the program's end.
    for (int page = 1; page <= kPages; ++page) {
        DosResult block = dosAllocate(kPageBufferParagraphs);
        if (block.carry) refuse(MSG_ALLOCATION);
        s.pageBuffers[page - 1] = block.ax;
    }
    dosSetVector(0x23, nativeVector(ignoreBreak));
    dosSetVector(0x24, nativeVector(onCriticalError));
    dosSetDta(s.findBuffer);
    dosDelete("RES.COM");
    saveSystemPalette(s.savedPalette);
    videoSetMode(videoMode::graphics);
    applyProgramPalette();
    drawStartupPanel();
}

// The chosen card is looked for at every entry. Without it the click
// falls back to the speaker for this run; the change is made in MenuData
// only, so the file keeps the user's choice unless the editor saves.
void startSoundDevice(ClickState& click, MenuSettings& settings) {
    switch (settings.audioDevice) {
    case audioAdLib:
        if (detectAdLib()) initAdLib();
        else settings.audioDevice = audioPcSpeaker;
        break;
    case audioRoland:
        if (detectMpu401()) initMpu401(click);
        else settings.audioDevice = audioPcSpeaker;
        break;
    default:
        break;
    }
}

}  // namespace

NextScreen enterMenu(RunRecord& s) {
    // Without its file the menu rings once and shows what it holds already.
    if (!loadMenuData(s.menuData)) beep();
    startSoundDevice(s.click, s.menuData.settings);
    buildPages(s);
    mouseReset();
    setPagePointer(1);
    mouseSetPosition(START_POINTER_X, START_POINTER_Y);
    videoSetMode(videoMode::graphics);
    applyProgramPalette();
    s.currentPage = 1;
    showPage(s);
    mouseShow();
    resetDimmer(s);
    return runMainLoop(s);
}

void quitMenu(const RunRecord& s) {
    videoSetMode(videoMode::text);
    restoreSystemPalette(s.savedPalette);
    for (uint16_t segment : s.pageBuffers)
        if (dosFree(segment).carry) refuse(MSG_DEALLOCATION);
    dosTerminate(0);
}

int runMenuProgram(RunRecord& run) {
    setDefaultMenuData(run.menuData);
    startUp(run);
    NextScreen next = NextScreen::menu;
    for (;;) {
        switch (next) {
        case NextScreen::menu: next = enterMenu(run); break;
        case NextScreen::dataEditor: next = enterDataEditor(run); break;
        case NextScreen::iconEditor: next = enterIconEditor(run); break;
        }
    }
}

int menuMain(std::string_view) {
    // The whole state of this run, on the heap rather than the program's
    // stack; it goes when the program ends, however it ends.
    auto run = std::make_unique<RunRecord>();
    return runMenuProgram(*run);
}

void registerMenuProgram(NativeEntry entry) { registerNativeProgram("ZBMENU.EXE", entry, kProgramParagraphs - 16); }
