// The console half of DOS: character input with and without echo (01h,
// 06h, 07h, 08h), buffered line input with DOS's editing keys (0Ah), the
// input status and flush (0Bh, 0Ch), the console device read as a file
// and written (the screen, the captured output, the bell), the character
// and string output of 02h and 09h, the look for Ctrl-C and Ctrl-Break,
// the user's stop key, and the fast output of INT 29h.
//
// Input comes from standard input, output goes to standard output, as on
// DOS: the console unless a program pointed handle 0 or 1 at a file (46h).
// Keys come from the keyboard firmware, through vector 16h when a program
// has hooked it. Depends on the DOS handles and the firmware; allocates the
// line being typed, for the length of its input.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "platform/cp437.h"
#include "platform/dos_internal.h"
#include "platform/dos_services.h"
#include "platform/machine.h"
#include "platform/pc_firmware.h"

namespace {

constexpr uint16_t STANDARD_INPUT = 0;
constexpr uint16_t STANDARD_OUTPUT = 1;

// Character codes the console treats as controls.
namespace key {
constexpr uint8_t ctrlC = 0x03;
constexpr uint8_t bell = 0x07;
constexpr uint8_t backspace = 0x08;
constexpr uint8_t tab = 0x09;
constexpr uint8_t lineFeed = 0x0A;
constexpr uint8_t enter = 0x0D;
constexpr uint8_t ctrlP = 0x10;
constexpr uint8_t ctrlZ = 0x1A;
constexpr uint8_t escape = 0x1B;
constexpr uint8_t rubout = 0x7F;
}  // namespace key

// Scan codes of the editing keys, which come with character 0.
namespace scan {
constexpr uint8_t f1 = 0x3B;      // copy one character of the template
constexpr uint8_t f2 = 0x3C;      // copy up to the next key's character
constexpr uint8_t f3 = 0x3D;      // copy the rest
constexpr uint8_t f4 = 0x3E;      // skip up to the next key's character
constexpr uint8_t f5 = 0x3F;      // the line typed becomes the template
constexpr uint8_t left = 0x4B;    // as backspace
constexpr uint8_t right = 0x4D;   // as F1
constexpr uint8_t insert = 0x52;  // typed characters go in without passing over the template
constexpr uint8_t del = 0x53;     // skip one character of the template
}  // namespace scan

// A line read by 0Ah holds at most 255 characters and its CR; a console
// device read takes lines of DOS's own 128-byte buffer.
constexpr std::size_t kDeviceLineChars = 127;
constexpr uint8_t kBufferMax = 0;        // 0Ah buffer: byte 0 the room, CR included
constexpr uint8_t kBufferCount = 1;      // byte 1: the template's length in, the line's out
constexpr uint8_t kBufferText = 2;

// What a key read from the console gives the character functions: the
// character, and for a key without one (a function key) 0 now and its
// scan code at the next call.
uint16_t readKeyWord() {
    Machine& m = machine();
    FarPtr v = m.vector(0x16);
    if (stubSlot(v) == 0x16 || v.isNull() || v == FarPtr{kRomSegment, kIretStubOffset}) return keyboardRead();
    CpuRegisters r;
    r.ax = 0x0000;
    invokeVector(0x16, r);
    return r.ax;
}

bool keyWaiting() {
    Machine& m = machine();
    FarPtr v = m.vector(0x16);
    if (stubSlot(v) == 0x16 || v.isNull() || v == FarPtr{kRomSegment, kIretStubOffset}) return keyboardPeek(nullptr);
    CpuRegisters r;
    r.ax = 0x0100;
    invokeVector(0x16, r);
    return !r.zero;
}

bool isConsole(uint16_t handle) {
    DosResult info = dosGetDeviceInfo(handle);
    constexpr uint16_t CONSOLE_INPUT = 0x0081, CONSOLE_OUTPUT = 0x0082;
    uint16_t wanted = handle == STANDARD_INPUT ? CONSOLE_INPUT : CONSOLE_OUTPUT;
    return !info.carry && (info.ax & wanted) == wanted;
}

// Standard output, one byte: the console with its tab stops, or a file.
void output(uint8_t c) { dosWrite(STANDARD_OUTPUT, &c, 1); }

// The break is answered: "^C" on the console, then vector 23h, whose
// default handler ends the program. A program's handler that returns with
// carry set (a far return) ends it too; one that returns clear lets the
// call go on.
void answerBreak() {
    consoleWrite('^');
    consoleWrite('C');
    consoleWrite('\r');
    consoleWrite('\n');
    // The handler runs with the registers of the call it broke into, as
    // DOS enters it: a program's handler finds its own DS there.
    const CpuRegisters* call = machine().dos.callRegisters;
    CpuRegisters regs = call ? *call : CpuRegisters{};
    if (invokeVector(0x23, regs) && regs.carry) throw ProgramExit{0, 1};
}

// A key from standard input: the console's next key word, or a byte of the
// file standard input was pointed at (Ctrl-Z once it has ended).
uint16_t inputWord() {
    if (isConsole(STANDARD_INPUT)) return readKeyWord();
    uint8_t c = 0;
    DosResult r = dosRead(STANDARD_INPUT, &c, 1);
    return r.carry || r.ax == 0 ? key::ctrlZ : c;
}

// 01h, 07h, 08h: a character, an extended key's scan code on the next call.
uint8_t readCharacter(bool checkBreak) {
    Machine& m = machine();
    if (m.dos.pendingScanCode) return std::exchange(m.dos.pendingScanCode, uint8_t(0));
    for (;;) {
        if (checkBreak) checkCtrlC(m);
        uint16_t word = inputWord();
        uint8_t c = uint8_t(word);
        if (checkBreak && c == key::ctrlC) {
            answerBreak();
            continue;
        }
        // A Ctrl-Break leaves a word of 0 in the buffer behind it.
        if (checkBreak && word == 0x0000 && m.dos.breakPending) continue;
        if (c == 0x00) m.dos.pendingScanCode = uint8_t(word >> 8);
        return c;
    }
}

// ---- line input with the template keys

// The line as it is typed, and how it is shown: each character's width on
// screen, so that backspace takes off what the character took (a tab up to
// eight columns, a control character two).
struct LineEditor {
    std::string line;
    std::vector<uint8_t> widths;
    std::string templ;             // the line before, for F1..F5
    std::size_t templAt = 0;       // the next template character to copy
    std::size_t room = 0;          // characters the line may hold
    bool inserting = false;
    bool toConsoleDevice = false;  // echo to the console itself, not standard output

    void echo(uint8_t c) {
        if (toConsoleDevice) consoleWrite(c);
        else output(c);
    }
    uint8_t column() { return videoGetCursor(machine().bios8(bda::activePage)).column; }

    // Adds a character with its echo; a full line rings the bell instead.
    bool add(uint8_t c) {
        if (line.size() >= room) {
            echo(key::bell);
            return false;
        }
        uint8_t before = column();
        if (c < 0x20 && c != key::tab) {
            echo('^');
            echo(uint8_t(c + '@'));
        } else {
            echo(c);
        }
        uint8_t after = column();
        widths.push_back(after > before ? uint8_t(after - before) : 1);
        line.push_back(char(c));
        return true;
    }
    void typed(uint8_t c) {
        if (add(c) && !inserting && templAt < templ.size()) ++templAt;
    }
    void copyTemplate(std::size_t upTo) {
        while (templAt < upTo && templAt < templ.size() && add(uint8_t(templ[templAt]))) ++templAt;
    }
    void backspace() {
        if (line.empty()) return;
        for (uint8_t i = 0; i < widths.back(); ++i) {
            echo(key::backspace);
            echo(' ');
            echo(key::backspace);
        }
        widths.pop_back();
        line.pop_back();
        if (templAt > 0) --templAt;
    }
    void restart(char mark) {
        echo(uint8_t(mark));
        echo(key::enter);
        echo(key::lineFeed);
        line.clear();
        widths.clear();
        templAt = 0;
    }
    std::size_t findInTemplate(uint8_t c) const {
        std::size_t at = templ.find(char(c), templAt + 1);
        return at == std::string::npos ? templAt : at;
    }
};

// Reads a line from the console: Enter ends it (echoed as CR), the editing
// keys work on the template, Ctrl-C breaks in.
std::string editLine(LineEditor& e) {
    Machine& m = machine();
    for (;;) {
        uint16_t word = m.dos.breakPending ? 0x0000 : readKeyWord();
        uint8_t c = uint8_t(word), sc = uint8_t(word >> 8);
        if (c == key::ctrlC || (word == 0x0000 && m.dos.breakPending)) {
            if (c == key::ctrlC) answerBreak();
            else checkCtrlC(m);
            // The handler let the program go on: the line starts again.
            e.line.clear();
            e.widths.clear();
            e.templAt = 0;
            continue;
        }
        if (c == key::enter) {
            e.echo(key::enter);
            return e.line;
        }
        if (c == 0x00 || c == 0xE0) {
            switch (sc) {
            case scan::f1:
            case scan::right: e.copyTemplate(e.templAt + 1); break;
            case scan::f2: e.copyTemplate(e.findInTemplate(uint8_t(readKeyWord()))); break;
            case scan::f3: e.copyTemplate(e.templ.size()); break;
            case scan::f4: e.templAt = e.findInTemplate(uint8_t(readKeyWord())); break;
            case scan::f5:
                e.templ = e.line;
                e.restart('@');
                break;
            case scan::left: e.backspace(); break;
            case scan::insert: e.inserting = !e.inserting; break;
            case scan::del:
                if (e.templAt < e.templ.size()) ++e.templAt;
                break;
            default: break;   // the other keys without a character are no part of a line
            }
            continue;
        }
        switch (c) {
        case key::backspace:
        case key::rubout: e.backspace(); break;
        case key::escape: e.restart('\\'); break;
        case key::ctrlP: break;   // the printer echo is not offered
        case key::lineFeed: break;
        default: e.typed(c); break;
        }
    }
}

// A line from a file standard input was pointed at: the bytes up to CR,
// without editing or echo. A line feed after the CR is left for the next read.
std::string fileLine(std::size_t room) {
    std::string line;
    for (;;) {
        uint8_t c = 0;
        DosResult r = dosRead(STANDARD_INPUT, &c, 1);
        if (r.carry || r.ax == 0 || c == key::enter) return line;
        if (c == key::lineFeed && line.empty()) continue;
        if (line.size() < room) line.push_back(char(c));
    }
}

}  // namespace

// ---------------------------------------------------------------- Ctrl-C

// DOS looks for Ctrl-C in the keyboard buffer at its character calls.
// It looks at the buffer itself: this is no poll of the program's, so it
// must not count towards the program being idle.
void checkCtrlC(Machine& m) {
    if (m.dos.breakPending) {
        m.dos.breakPending = false;
        // A Ctrl-Break takes the keys typed ahead with it.
        m.setBios16(bda::kbdBufferHead, m.bios16(bda::kbdBufferTail));
        m.dos.consoleLine.clear();
        answerBreak();
        return;
    }
    uint16_t head = m.bios16(bda::kbdBufferHead);
    if (head == m.bios16(bda::kbdBufferTail) || (m.bios16(head) & 0xFF) != key::ctrlC) return;
    uint16_t next = uint16_t(head + 2);
    if (next >= m.bios16(bda::kbdBufferLimit)) next = m.bios16(bda::kbdBufferStart);
    m.setBios16(bda::kbdBufferHead, next);
    answerBreak();
}

// The user's stop key ends the program where Ctrl-C would only ask it to:
// no handler of the program's is asked, since a program stuck in a loop
// would never answer, and a built-in program is left alone.
void dosEndProgramByUser() {
    if (machine().dos.builtInRunning) return;
    throw ProgramExit{0, kCriticalErrorExit};
}

// ---------------------------------------------------------------- the console device

uint16_t consoleReadDevice(uint8_t* buffer, uint16_t count, bool raw) {
    Machine& m = machine();
    if (raw) {
        for (uint16_t i = 0; i < count; ++i) {
            if (m.dos.pendingScanCode) {
                buffer[i] = std::exchange(m.dos.pendingScanCode, uint8_t(0));
                continue;
            }
            uint16_t word = readKeyWord();
            buffer[i] = uint8_t(word);
            if (buffer[i] == 0x00) m.dos.pendingScanCode = uint8_t(word >> 8);
        }
        return count;
    }
    if (m.dos.consoleLine.empty()) {
        LineEditor e;
        e.room = kDeviceLineChars;
        e.toConsoleDevice = true;
        std::string line = editLine(e);
        consoleWrite(key::lineFeed);
        m.dos.consoleLine = line + "\r\n";
    }
    std::string& pending = m.dos.consoleLine;
    uint16_t n = uint16_t(std::min<std::size_t>(count, pending.size()));
    std::copy_n(pending.begin(), n, buffer);
    pending.erase(0, n);
    return n;
}

bool consoleInputReady() {
    Machine& m = machine();
    return m.dos.pendingScanCode || !m.dos.consoleLine.empty() || keyWaiting();
}

// ---------------------------------------------------------------- the character functions

uint8_t dosReadCharEcho() {
    uint8_t c = readCharacter(true);
    if (c != 0x00) output(c);
    return c;
}

uint8_t dosReadCharSilent(bool checkBreak) { return readCharacter(checkBreak); }

bool dosDirectInput(uint8_t* c) {
    Machine& m = machine();
    if (!m.dos.pendingScanCode && isConsole(STANDARD_INPUT) && !keyWaiting()) return false;
    *c = readCharacter(false);
    return true;
}

void dosDirectOutput(uint8_t c) { output(c); }

void dosBufferedInput(uint8_t* buffer) {
    Machine& m = machine();
    std::size_t max = buffer[kBufferMax];
    if (max == 0) return;
    checkCtrlC(m);
    std::string line;
    if (isConsole(STANDARD_INPUT)) {
        LineEditor e;
        e.room = max - 1;
        // The line left in the buffer is the template, when it still ends in its CR.
        std::size_t old = buffer[kBufferCount];
        if (old < max && buffer[kBufferText + old] == key::enter)
            e.templ.assign(reinterpret_cast<const char*>(buffer + kBufferText), old);
        line = editLine(e);
    } else {
        line = fileLine(max - 1);
    }
    std::copy(line.begin(), line.end(), buffer + kBufferText);
    buffer[kBufferText + line.size()] = key::enter;
    buffer[kBufferCount] = uint8_t(line.size());
}

bool dosInputStatus() {
    Machine& m = machine();
    checkCtrlC(m);
    if (isConsole(STANDARD_INPUT)) {
        // The key this look finds may have come in while it looked (a
        // Ctrl-C typed after its Ctrl): DOS looks at the key it reports.
        if (!consoleInputReady()) return false;
        checkCtrlC(m);
        return consoleInputReady();
    }
    DosResult r = dosHandleReady(STANDARD_INPUT, true);
    return !r.carry && r.ax != 0;
}

void dosFlushInput() {
    Machine& m = machine();
    m.setBios16(bda::kbdBufferHead, m.bios16(bda::kbdBufferTail));
    m.dos.pendingScanCode = 0;
    m.dos.consoleLine.clear();
}

// ---------------------------------------------------------------- output

void consoleWrite(uint8_t code) {
    Machine& m = machine();
    constexpr uint8_t TAB = 0x09;
    constexpr uint8_t TAB_STOP = 8;
    std::string& kept = m.console.output;
    if (kept.size() >= 2 * kConsoleKeptBytes) kept.erase(0, kept.size() - kConsoleKeptBytes);
    kept.push_back(char(code));
    if (code == 0x07) {
        ++m.console.bellCount;
        if (m.console.ringBell) m.console.ringBell(m);
    }
    if (m.settings.mirrorConsole) {
        std::string utf8;
        appendCp437AsUtf8(utf8, code, true);
        if (::write(STDOUT_FILENO, utf8.data(), utf8.size()) < 0) {
            // The host's output is gone (a closed pipe); the console goes on.
        }
    }
    if (code != TAB) {
        videoTeletype(code);
        return;
    }
    // The console's tab stops are every eighth column: blanks up to the next.
    uint8_t column = videoGetCursor(m.bios8(bda::activePage)).column;
    for (int i = column % TAB_STOP; i < TAB_STOP; ++i) videoTeletype(' ');
}

void dosPrintString(const char* text) {
    Machine& m = machine();
    checkCtrlC(m);
    // A string without its "$" stops at 64 KiB, the most a segment holds.
    std::size_t n = 0;
    while (n < 0xFFFF && text[n] != '$') ++n;
    dosWrite(1, text, uint16_t(n));
}

void dosWriteChar(uint8_t code) {
    Machine& m = machine();
    checkCtrlC(m);
    dosWrite(1, &code, 1);
}

// ---------------------------------------------------------------- vectors 1Bh and 29h

void dosBreakInterrupt(CpuRegisters&) { machine().dos.breakPending = true; }

void dosFastOutputInterrupt(CpuRegisters& regs) { consoleWrite(regs.al()); }
