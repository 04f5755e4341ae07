// The virtual PC as one object: its settings, its memory, the state of each
// device and of the DOS kernel, its clock and the link to the host that
// feeds it input. The service headers (dos_services.h, pc_firmware.h,
// mouse_driver.h, ports.h) are the interface programs use; this header is
// for the platform itself and for the host side (sessions, frontends).
//
// Services reach the machine through machine(), the one this thread runs:
// a process may run several, each on threads of its own. Allocates the
// address space when constructed: 1 MiB and the extended memory above it
// (physical_memory.h).
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cpu_registers.h"
#include "platform/dos_aliases.h"
#include "platform/joystick.h"
#include "platform/memory_drivers.h"
#include "platform/memory_map.h"
#include "platform/native_programs.h"
#include "platform/ports.h"
#include "platform/pc_hardware.h"
#include "platform/physical_memory.h"

// ---------------------------------------------------------------- settings

// svga: a VGA with the VESA BIOS extensions and 2 MiB of its own memory.
enum class VideoAdapter : uint8_t { vga, vgaMono, ega, cga, svga };
enum class MouseFitting : uint8_t { present, absent, noDriver, iret };
enum class SerialFitting : uint8_t { nullModem, none };   // COM1 and COM2: idle lines, or no ports at all
enum class PrinterBackend : uint8_t { none, raw, pdf, lp };   // what is behind LPT1 (devices/printer.h)
enum class PaperSize : uint8_t { a4, letter };
enum class ClockMode : uint8_t { real, virtualClock };
// How fast guest code runs (--cpu). automatic: as fast as the host runs it,
// but the stretch in which a program first counts a loop against the tick
// (a calibration) at most CALIBRATION_BLOCKS_PER_TICK (machine.cpp);
// max: as fast as the host runs it, always; fixed: cpuKiloBlocks thousand
// translated blocks a second, on a real clock and on a virtual one.
enum class CpuSpeed : uint8_t { automatic, max, fixed };
enum class Mpu401Fitting : uint8_t { fluidsynth, none };   // what plays the MPU-401's MIDI
enum class SoundBlasterModel : uint8_t { none, sb2, sbPro2, sb16 };   // DSP 2.01, 3.02, 4.05
// The FM chip: an OPL3 answers at 388h-38Bh with a second register set and
// stereo, as the Sound Blaster 16's does; an OPL2 is the AdLib card's, at
// 388h/389h only.
enum class OplChipKind : uint8_t { opl3, opl2 };
// The game port's stick: auto, the window's first game controller or
// joystick when the host has one (a headless session's only when a test
// plugs one in); none, nothing answers at 201h.
enum class JoystickFitting : uint8_t { automatic, none };
// Which host executables on the drives DOS may run. A mapped folder that
// holds a shell or an interpreter would otherwise hand the host to every
// DOS program, with arguments of its choosing.
enum class HostPrograms : uint8_t {
    off,    // none: an exec of one answers 5, access denied
    menu,   // only the one a menu launch handed to the command interpreter, once, from its batch line
    all,    // any, with any arguments
};

struct DriveMapping {
    char letter = 'C';
    std::string hostDir;
};

struct VolumeLabel {
    char letter = 'C';
    std::string name;                 // up to 11 characters, upper case, as DOS stores it
};

struct DateTime {
    int year = 2000, month = 1, day = 1;
    int hour = 0, minute = 0, second = 0;
};

struct MachineSettings {
    uint8_t dosMajor = 6;
    uint8_t dosMinor = 22;
    uint16_t memoryKb = 640;          // conventional memory, what INT 12h reports
    uint16_t residentKb = 0;          // memory held by resident programs before the first program
    VideoAdapter video = VideoAdapter::svga;
    MouseFitting mouse = MouseFitting::present;
    uint8_t mouseButtons = 2;         // what the driver's reset reports: 2 or 3
    SerialFitting serial = SerialFitting::nullModem;
    std::vector<VolumeLabel> labels;  // the drives that carry a volume label; the rest carry none
    std::vector<DriveMapping> drives; // empty: C: is the current folder
    PrinterBackend printer = PrinterBackend::none;
    std::string printerPath;          // raw: the file; pdf: the file, or a folder or empty for dated
                                      // files there or in the current folder; lp: the queue, empty the default
    PaperSize paper = PaperSize::a4;  // the pdf and lp printers' sheets
    ClockMode clock = ClockMode::real;
    CpuSpeed cpuSpeed = CpuSpeed::automatic;
    uint32_t cpuKiloBlocks = 0;       // fixed: thousands of translated blocks a second, 1 or more
    bool clockStartSet = false;       // without it the clock starts at the host's local time
    DateTime clockStart;
    bool mirrorConsole = false;       // copy console output to the host's standard output
    uint64_t guestInstructionLimit = 0;  // 0: no bound on a guest program's run
    bool adlibFitted = true;          // the FM chip at 388h: on, an OPL3 or OPL2 as oplChip says
    OplChipKind oplChip = OplChipKind::opl3;
    JoystickFitting joystick = JoystickFitting::automatic;
    Mpu401Fitting mpu401 = Mpu401Fitting::fluidsynth;   // at 330h/331h; none: nothing answers there
    std::string soundfontPath;        // the General MIDI soundfont; empty: the system's default
    std::string audioOutPath;         // headless: the sound goes to this WAV file; empty: nowhere
    SoundBlasterModel soundBlaster = SoundBlasterModel::sb16;
    uint16_t sbBase = 0x220;          // 220h..280h, the DSP at base+6h..Fh
    uint8_t sbIrq = 5;                // 2 (or 9, the same pin), 3, 5, 7 or 10
    uint8_t sbDma = 1;                // the 8-bit DMA channel: 0, 1 or 3
    uint8_t sbHighDma = 5;            // the SB16's 16-bit channel: 5, 6, 7, or the 8-bit one
    HostPrograms hostPrograms = HostPrograms::off;
    uint16_t extendedMb = 16;         // memory above 1 MiB, the HMA's 64 KiB included: 1..kMostExtendedMb
    bool emsOn = true;                // the EMS manager answers INT 67h and EMMXXXX0 exists
    bool umbOn = false;               // the XMS driver hands out upper memory blocks (10h/11h)
};

// ---------------------------------------------------------------- devices

struct VideoState;
// The bits a DAC register keeps.
uint8_t dacValueMask(const VideoState& v);

struct VideoState {
    uint8_t mode = 0x03;
    std::array<uint8_t, 768> dac{};   // 256 x red, green, blue, dacBits each
    uint8_t dacBits = 6;              // 6, or 8 once a VESA BIOS has switched the DAC (4F08h)
    bool refreshOn = true;
    bool blinkOn = true;              // off: bit 7 of an attribute selects a bright background
    bool paletteSourceOn = true;      // the attribute controller's (3C0h bit 5): off, the screen shows black
    std::array<uint8_t, 16> attributePalette{};   // text colour 0..15 to DAC register
    uint32_t changeCount = 0;         // bumped by every service that changes what is shown
};

inline uint8_t dacValueMask(const VideoState& v) { return v.dacBits == 8 ? 0xFF : 0x3F; }

constexpr int kMouseButtons = 3;

// An event for the program's handler (0Ch / 14h), as the driver hands it
// over: the registers the handler is called with.
struct MouseEvent {
    uint16_t condition = 0;           // AX: bit 0 motion, 1 left press, 2 left release, 3 right press, ...
    uint16_t buttons = 0;             // BX
    uint16_t x = 0, y = 0;            // CX, DX
    uint16_t mickeysX = 0, mickeysY = 0;   // SI, DI: the mouse's motion counted since the reset
};
// Events that came while the handler could not be called (it runs, or
// interrupts are off); more than these fold into the last.
constexpr int kMouseEventsHeld = 16;   // 192 bytes

struct MouseState {
    bool driverPresent = true;        // the INT 33h services answer
    bool mousePresent = true;         // reset reports a mouse
    int x = 320, y = 100;             // driver coordinates, 0..639 x 0..199
    uint8_t buttons = 0;              // bit 0 left, 1 right, 2 middle
    std::array<uint16_t, kMouseButtons> pressCount{};
    std::array<uint16_t, kMouseButtons> releaseCount{};
    std::array<int, kMouseButtons> pressX{}, pressY{};
    std::array<int, kMouseButtons> releaseX{}, releaseY{};
    int showCounter = -1;             // the pointer is visible at 0
    int minX = 0, maxX = 639, minY = 0, maxY = 199;
    int hotX = 0, hotY = 0;           // graphics pointer hot spot
    std::array<uint16_t, 32> shape{}; // 16 screen-mask words, then 16 pointer-mask words
    uint16_t textScreenMask = 0x77FF; // text pointer: cell word AND this, then XOR the next
    uint16_t textCursorMask = 0x7700;
    int polledX = -1, polledY = -1;   // what the last status poll reported
    uint8_t polledButtons = 0xFF;
    // Motion, as the mouse itself counts it: mickeys, which the driver
    // turns into position at its ratio (0Fh: mickeys per 8 units).
    int mickeysX = 0, mickeysY = 0;   // counted since the last read of the counters (0Bh)
    int mickeysPer8X = 8, mickeysPer8Y = 16;
    int leftoverX = 0, leftoverY = 0; // relative motion not yet a whole unit, in mickeys times 8
    bool motionRead = false;          // the program has read the motion counters since it began, or the last mode set
    uint16_t handlerMask = 0;         // 0Ch / 14h: the events its handler is installed for, bit 0 motion
    uint16_t handlerSegment = 0, handlerOffset = 0;
    std::array<MouseEvent, kMouseEventsHeld> events{};   // waiting for the handler, oldest first
    int eventCount = 0;
    bool handlerRunning = false;      // called and not yet returned: no event interrupts it
    int totalMickeysX = 0, totalMickeysY = 0;   // the motion since the reset, as the handler gets it
    uint32_t motionEnds = 0;          // counts what ends a wish for relative motion: resets, mode sets, program ends
};

// A serial port's registers (8250/16450, no FIFO) with nothing on the
// line: what a program wrote is kept and read back, nothing ever arrives
// but what the port's own loopback sends itself.
struct SerialPortState {
    uint16_t base = 0;                // 3F8h, 2F8h; 0: not fitted
    uint8_t divisorLow = 0x0C, divisorHigh = 0;   // 9,600 baud
    uint8_t interruptEnable = 0;
    uint8_t lineControl = 0x03;       // bit 7 the divisor latch
    uint8_t modemControl = 0;         // bit 4 loopback
    uint8_t scratch = 0;
    bool looped = false;              // a byte sent in loopback waits in the receiver
    uint8_t loopedByte = 0;
};
constexpr int kSerialPorts = 2;

struct PortBus {
    std::unique_ptr<PortHandlers[]> handlers;   // 65,536 entries, one per port
    bool logEnabled = false;
    std::vector<PortAccess> log;
    uint8_t picMask = 0xB8;           // 21h: the master interrupt controller's mask register (interrupt_controller.h)
    // A1h: the slave's. The clock's line and IRQ 9 open, as an AT's BIOS
    // leaves them: a card on the bus's IRQ 2 reaches 0Ah with only the
    // master's bit cleared, as programs written for the PC expect.
    uint8_t slavePicMask = 0xFC;
    bool interruptsEnabled = true;    // the CPU's interrupt flag, CLI/STI
};

// The sound cards' state (devices/sound_cards.h): set when a session fits
// them, null in a bare machine. The devices' port handlers find their own
// state through SoundDevices, without the mix around it.
struct SoundCards;
struct PcSpeaker;
struct Opl3;
struct GamePort;
struct Mpu401;
struct DmaController;
struct SoundBlaster;

struct SoundDevices {
    PcSpeaker* speaker = nullptr;     // null: not fitted
    Opl3* opl3 = nullptr;
    GamePort* gamePort = nullptr;
    Mpu401* mpu401 = nullptr;
    DmaController* dma = nullptr;     // the 8237 pair, fitted with the cards
    SoundBlaster* soundBlaster = nullptr;
    // The cards that keep time of their own (a DMA transfer playing):
    // brought up to the clock with the timer and the keyboard, and asked
    // for the clock of their next event, so a program waiting on their
    // interrupt is woken at its moment. Null in a bare machine.
    void (*update)(Machine& m) = nullptr;
    uint64_t (*nextEvent)(const Machine& m) = nullptr;   // ~0: none to come
};

// The printer behind the first parallel port, fitted by the session
// (devices/printer.h); without one nothing is connected there. The
// firmware's printer services call it and get the status byte back; the
// machine tells it when the clock may have moved and when a program ends,
// either of which can end a print job. Going, it ends the job in progress.
class PrinterDevice {
public:
    virtual ~PrinterDevice() = default;
    virtual uint8_t initialise() = 0;
    // The status after the byte; a byte refused (an error bit set) is not printed.
    virtual uint8_t printChar(uint8_t code) = 0;
    virtual uint8_t status() = 0;
    // Called at every poll of the program.
    virtual void clockCheck() = 0;
    // Called when the program at this exec depth (1 the first) ends.
    virtual void programEnded(int execDepth) = 0;
};

// A program may print for hours too: the printer's record keeps at least
// the last kPrinterKeptBytes it took, and never twice as many.
constexpr std::size_t kPrinterKeptBytes = 256 * 1024;

struct PrinterState {
    std::vector<uint8_t> sent;        // the latest bytes the printer took in this session
    bool initialised = false;
    std::unique_ptr<PrinterDevice> device;
};

// A program may print for hours: the console keeps at least the last
// kConsoleKeptBytes it got, and never twice as many.
constexpr std::size_t kConsoleKeptBytes = 256 * 1024;

struct ConsoleState {
    std::string output;               // the latest bytes written to the console, as DOS got them
    uint32_t bellCount = 0;
    // Sounds the bell at the clock now: the sound cards' bell voice, set when
    // they are fitted; without it the bell is only counted.
    void (*ringBell)(Machine& m) = nullptr;
};

// ---------------------------------------------------------------- DOS kernel

constexpr int kMaxHandles = 20;       // per the handle table of the PSP
constexpr int kFirstFileHandle = 5;   // 0..4 are the standard devices

// What a handle stands for besides a file: the character devices, which
// DOS finds under their names in every folder.
enum class DosDevice : uint8_t {
    none,             // a file on a drive
    console,          // CON
    nul,              // NUL
    printer,          // PRN, LPT1: the printer the session fits
    aux,              // AUX, COM1
    emptyPrinterPort, // LPT2, LPT3: a port with no printer
    emptySerialPort,  // COM2..COM4: a port with nothing on the line
    clock,            // CLOCK$: the date and time as a 6-byte record
    ems,              // EMMXXXX0: the expanded memory manager, opened to learn it is there
};

struct OpenFile {
    bool open = false;
    DosDevice device = DosDevice::none;   // none: a file on a drive
    bool raw = false;                 // a device in raw mode (44h): console reads without line editing
    int fd = -1;                      // host file descriptor
    uint8_t mode = 0;                 // 0 read, 1 write, 2 read/write
    uint16_t ownerPsp = 0;
    char drive = 0;
    std::string hostPath;
    bool writeProtected = false;      // opened for reading and writing on a read-only medium:
                                      // the host file is open for reading, a write raises the critical error
};

// A file opened through a file control block: DOS keeps it in a table of
// its own, not among the program's handles, and the FCB names it by its
// row and the open's serial (a row given to another open is reopened by
// the FCB's name, as DOS reopens an FCB whose table entry was reused).
constexpr int kFcbFiles = 16;         // as FCBS=16: the least used row is closed for a new open
struct FcbFile {
    OpenFile file;
    uint32_t serial = 0;
    uint64_t lastUse = 0;
};

struct DriveState {
    std::string hostRoot;             // empty: the drive does not exist
    std::string currentDir;           // DOS form without drive or leading backslash: "GAMES\DOOM"
    bool readOnly = false;
    bool virtualPrograms = false;     // Z:, the drive of the built-in programs
    int64_t freeBytesLimit = -1;      // -1 no limit; otherwise bytes left before the disk is full
    std::string label;                // the volume label, up to 11 characters; empty: none
    uint32_t serialNumber = 0;        // 69h's: made from the host folder, or what 69h set
};

// A program 4B01h loaded for its caller (a debugger) to start itself. No
// exec waits for it: DOS ends it where it ends and hands the CPU back to
// the caller, on the stack its prefix recorded.
struct LoadedRun {
    uint16_t psp = 0;
    uint16_t paragraphs = 0;          // its block, the prefix included
    uint8_t* parentDta = nullptr;
    int execDepth = 0;                // the exec level of the run that loaded it
};

// What the find services keep (dos_find.cpp). Every name a program opens
// is looked up in its folder, so the folder listings last made are kept;
// they also hold the aliases this machine has shown, which a folder's next
// listing keeps for the entries still there. The searches in progress live
// here, not in the find buffer, which holds only a search's row and place.
// What says a host folder has not changed since it was listed: its status.
struct FolderStamp {
    uint64_t device = 0, inode = 0;
    int64_t size = 0;
    int64_t modifiedSeconds = 0, modifiedNanoseconds = 0;
    bool operator==(const FolderStamp&) const = default;
};
struct FolderListing {
    std::string folder;               // the host path listed
    FolderStamp stamp;
    bool current = false;             // false: the folder may have changed since, so it is listed again
    std::vector<HostEntry> entries;   // sorted by DOS name
};
// The aliases of a folder whose listing made room for others, kept only
// where a fresh numbering of the folder would give other ones.
struct RememberedAliases {
    std::string folder;               // the host path
    std::vector<HostEntry> aliases;   // the entries under aliases, no real 8.3 names
};
struct FindSearch {
    uint16_t id = 0;                  // 0: the row is free
    uint64_t lastUse = 0;
    int drive = 0;
    std::string folder;               // the host folder; empty on the built-in drive
    std::vector<HostEntry> entries;   // the names that matched, as the folder held them at find-first
};
constexpr std::size_t kKeptListings = 8;
// About 100 bytes an alias: a program that changes more folders than this
// in one run sees the oldest numbered afresh, as a new session would.
constexpr std::size_t kRememberedFolders = 64;
constexpr int kFindSearches = 32;
struct FindState {
    std::vector<FolderListing> kept;             // at most kKeptListings, the least lately listed first
    std::vector<RememberedAliases> remembered;   // at most kRememberedFolders, the oldest first; no folder in kept
    std::array<FindSearch, kFindSearches> searches;
    uint16_t lastId = 0;              // the last search's; never 0
    uint64_t clock = 0;               // counts uses, for the least used row
};

// The host program the menu's last launch handed to the command
// interpreter (dosHandOffProgram). Only the exec of that program from that
// line of that batch file may run it under HostPrograms::menu; the first
// program run after the hand-off, or the line after it, spends it.
struct HostProgramHandOff {
    std::string program;              // its host path; empty: nothing handed off
    std::string batchFile;            // the host path of the batch file that runs it
    std::string line;                 // the line that runs it, as the launch wrote it
    bool lineRunning = false;         // the interpreter is running that line now
};

struct DosState {
    uint16_t currentPsp = 0;
    uint8_t* dta = nullptr;           // 43-byte find buffer, in machine memory or a program's own data
    uint8_t returnCode = 0;           // what 4Dh reports for the last child
    uint8_t terminationType = 0;      // 0 normal, 1 Ctrl-C, 2 critical error, 3 resident
    uint8_t currentDrive = 2;         // 0 = A
    std::array<DriveState, 26> drives;
    std::array<OpenFile, kMaxHandles> files;
    std::array<FcbFile, kFcbFiles> fcbFiles;
    uint32_t fcbSerial = 0;           // the last FCB open's
    uint64_t fcbClock = 0;            // counts FCB uses, for the least used row
    uint16_t environment = 0;         // the master environment's segment
    int execDepth = 0;
    bool builtInRunning = false;      // the innermost program is a built-in one (dosEndProgramByUser)
    bool inCriticalError = false;
    int failNextHostCallWith = 0;     // test seam: the next host open, read, write, truncate, close
                                      // or unlink of a DOS file call fails with this errno
    uint8_t failReplaceAt = 0;        // test seam: the next replace fails at this ReplaceStep with
    int failReplaceWith = 0;          // this errno, or at 0 stops there as if the process had died

    // What 4B00h's parameter block asks of the next child, taken by the prefix exec builds.
    uint16_t execEnvironment = 0;     // the environment the child copies; 0: its parent's
    std::array<FarPtr, 2> execFcbs{}; // the FCBs copied into its prefix; null: made from its tail
    bool execFoundDamagedExe = false; // the last exec's error 11 was an .EXE whose header does not fit its file
    std::vector<LoadedRun> loadedRuns;   // loaded by 4B01h and not yet ended, oldest first
    HostProgramHandOff handOff;
    // The console.
    uint8_t pendingScanCode = 0;      // 01h/07h/08h: an extended key's scan code, the next call's answer
    std::string consoleLine;          // a read of the console device: the rest of the line typed
    bool breakChecking = false;       // 33h BREAK ON: Ctrl-C looked for at every call
    bool breakPending = false;        // Ctrl-Break seen (INT 1Bh): taken as Ctrl-C at the next look
    const CpuRegisters* callRegisters = nullptr;   // the guest's INT 21h call under way: vector 23h gets them
    // The rest of the kernel's state.
    int64_t clockShiftHundredths = 0; // 2Bh/2Dh: the date and time set, against the clock's own
    uint8_t allocationStrategy = 0;   // 58h: 0 first fit, 1 best fit, 2 last fit
    uint16_t lastError = 0;           // 59h: the error of the last call that failed
    bool verifyWrites = false;        // 2Eh/54h: kept and reported; host writes need no verifying
    std::vector<uint32_t> reportedCalls;   // functions this DOS lacks (AH, or AH and AL), told once each
    FindState find;                   // folder listings and searches (dos_find.cpp)
    // The built-in programs' run records for their handlers (native_programs.h); null: none running.
    std::array<void*, std::size_t(NativeRecord::count)> nativeRecords{};
};

// ---------------------------------------------------------------- clock and idling

constexpr uint32_t kPitHz = 1193182;
constexpr uint32_t kClocksPerTick = 65536;
constexpr uint32_t kTicksPerDay = 0x1800B0;

// What a program asked about when it found nothing new.
enum class PollKind : uint8_t {
    keyWaiting, keyRead, shiftFlags, dosInput, keyboardPort,
    mousePosition, mousePress0, mousePress1, mousePress2,
    mouseRelease0, mouseRelease1, mouseRelease2,
    ticks, dosTime, dosDate,
    retrace, timerCount,              // reads of 3DAh, and of the timer's registers at 40h and 61h
    count
};

constexpr bool isClockPoll(PollKind k) { return k >= PollKind::ticks && k < PollKind::count; }

struct PollTracker {
    uint32_t seenEmpty = 0;           // bit per PollKind found empty since the last change
    bool inputWaited = false;         // an input poll found nothing since input last came
    uint8_t lastShiftFlags = 0;       // what the last shift-flag poll saw
    uint32_t waits = 0;               // how many times a program waited on the host (it wraps)
    uint32_t waitsAtLastStretch = 0;  // waits when the CPU last ran a stretch without polling
    // The work a program does between its polls, in translated blocks (the
    // x86 core adds them, and a share for each service a guest calls; native
    // programs add none): what tells a loop that only polls from a program
    // that computes and looks at the keyboard now and then.
    uint64_t work = 0;                // all the work so far
    uint64_t workAtPassStart = 0;     // work at the first empty poll of the pass under way
    uint64_t lastPassWork = 0;        // the work of the pass before it
};

// How guest code is paced on a real clock (CpuSpeed).
constexpr uint64_t kNoTick = ~uint64_t(0);
struct CpuPacing {
    uint64_t calibrationTick = kNoTick;   // automatic: the tick a calibration stretch runs in
    uint64_t calibrationBlocks = 0;       // the blocks it ran so far
    uint64_t dueClocks = 0;               // fixed: when the work run so far is due, on the clock
    uint32_t waitsSeen = 0;               // fixed: PollTracker::waits when the pace last looked
    uint64_t blockClockRemainder = 0;     // fixed, headless: the part of a clock the last work left over
};

// The host side of the machine: how a program's wait is spent. A headless
// session hands control back to its script; a window session sleeps until
// the next host event or tick.
// What the command interpreter says of the batch files it runs
// (dosBatchBegins, dosBatchCommandFailed), for the host to show the user.
// The texts are the interpreter's, valid only during the call.
struct BatchReport {
    enum Kind : uint8_t { begins, commandFailed } kind = begins;
    std::string_view batchFile;       // its DOS path, "C:\ZBTMP.BAT"
    std::string_view message;         // commandFailed: DOS's words, "Bad command or file name"
    std::string_view missing;         // commandFailed: the program, folder or drive not there
};

class HostLink {
public:
    virtual ~HostLink() = default;
    // Called on the program's thread as the interpreter runs batch files.
    virtual void batchReport(const BatchReport&) {}
    // Called by a device that did something the user should hear of beside
    // the screen: one line, "printed to zbmenu-....pdf". Any thread.
    virtual void deviceNotice(std::string_view) {}
    // Called by a poll that found no input twice over: the program is idle
    // (a headless session parks it; a window's sleeps until the next host
    // event or Machine::nextClockEvent).
    virtual void waitForInput() = 0;
    // Called when the program waits on the clock alone: move on to
    // Machine::nextClockEvent (the next tick, timer interrupt, VGA change).
    virtual void waitForTick() = 0;
    // Called when guest code ran ahead of its pace (CpuSpeed): a real
    // clock sleeps until it reads this many PIT clocks.
    virtual void waitForClock(uint64_t) {}
    // Called at every poll; moves queued host events into the machine.
    virtual void pumpEvents() {}
    // PIT clocks elapsed since the session started.
    virtual uint64_t elapsedClocks() = 0;
    // True on the thread that runs the programs, the only one on which
    // interrupt handlers may run.
    virtual bool onProgramThread() { return true; }
    // True when the clock moves only as the host moves it (a headless
    // session), not by itself while the program's code runs.
    virtual bool clockStandsWhileProgramsRun() const { return false; }
    // Such a clock moves on by this many PIT clocks: the time a stretch of
    // a program's code took. True when that used up the time the host gave
    // the program (a script's wait has run out): the program then waits for
    // input at once, however it runs, so a program that never polls still
    // hands the script its turn.
    virtual bool clockTakenByCode(uint64_t) { return false; }
};

// ---------------------------------------------------------------- vectors and runners

// The vector table points the built-in services and the native handlers
// that programs install at stubs in the ROM segment, so a vector can be
// read, saved, compared and restored like any other far pointer. Each stub
// is 8 bytes: FE 38 <slot low> <slot high> CF, then padding. The x86 core
// traps the FE 38 pair and calls the slot's handler; IRET follows.
constexpr uint16_t kStubBytes = 8;
constexpr uint16_t kServiceSlots = 256;     // slots 0..255: the built-in service of vector n
constexpr uint16_t kNativeSlots = 64;       // slots 256..319: handlers programs install
constexpr uint16_t kDriverSlots = 1;        // slot 320: the XMS driver's far-call entry
constexpr uint16_t kXmsSlot = kServiceSlots + kNativeSlots;
constexpr uint16_t kAllSlots = kServiceSlots + kNativeSlots + kDriverSlots;
constexpr uint16_t kIretStubOffset = 0xFF00;   // a lone CF byte, the vector of an idle interrupt
constexpr uint16_t kBiosTimerTailOffset = 0xFE00;   // the timer handler's ROM code after its stub
constexpr uint16_t kMouseEventOffset = 0xFD00;      // the mouse driver's interrupt routine, then its data
constexpr uint16_t kSlaveHandlersOffset = 0xFB80;   // the BIOS's handlers of 0Ah and 70h..77h, 96 bytes
constexpr uint16_t kEmsDeviceOffset = 0xFC00;   // the EMS manager's device header (18 bytes), then a far jump to INT 67h's stub
constexpr uint16_t kXmsEntryOffset = 0xFC40;    // the XMS driver's far-call entry, 12 bytes

struct ResolvedPath;

// Runs a program that is not built in (a guest .COM/.EXE image or a host
// executable) and returns when it has ended. False with a DOS error when it
// cannot run the file.
using ExternalProgramRunner = bool (*)(const ResolvedPath& program, std::string_view commandTail,
                                      uint8_t* exitCode, uint16_t* error);
// Runs guest code at an address as an interrupt handler (a Ctrl-C or
// critical-error handler a guest installed).
using GuestInterruptRunner = bool (*)(FarPtr target, CpuRegisters& regs);

// What runs code that is not native, given by whoever builds the machine
// with the program loader and the x86 core at hand (a session). Without
// them a machine runs its built-in programs and native handlers only.
struct ProgramRunners {
    ExternalProgramRunner programs = nullptr;
    GuestInterruptRunner guestHandlers = nullptr;
};

// ---------------------------------------------------------------- the machine

struct Machine {
    // Builds the whole PC: memory, the vector table with its built-in
    // services, the BIOS data area, the DOS arena, drives and ports.
    explicit Machine(const MachineSettings& settings, ProgramRunners runners = {});
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    MachineSettings settings;
    PhysicalMemory physical;          // the memory behind the view, the A20 gate, the remapped windows
    uint8_t* memory = nullptr;        // physical.view: memoryBytes() bytes and a guard segment, page aligned
    MemoryPool pool;                  // extended memory above the HMA, shared by XMS and EMS
    XmsState xms;
    EmsState ems;
    VideoState video;
    MouseState mouse;
    PortBus ports;
    InterruptController pic;
    SystemTimer timer;
    KeyboardController keyboard;
    VgaRegisters vga;
    std::shared_ptr<SoundCards> sound;   // shared only so this header needs no more than its name
    SoundDevices soundDevices;           // the devices inside sound, for their port handlers
    JoystickState joystick;              // the game port's stick, as the host reports it
    PrinterState printer;
    std::array<SerialPortState, kSerialPorts> serial{};
    ConsoleState console;
    DosState dos;
    PollTracker polls;
    CpuPacing pacing;
    HostLink* host = nullptr;
    ProgramRunners runners;
    // The handler behind each stub slot: the built-in services, set when the
    // machine is built, then the handlers programs bind with nativeVector.
    std::array<NativeHandler, kAllSlots> handlers{};

    // The session starts on the first whole tick at or after its set second,
    // so the BIOS's ticks and the session's own tick steps fall together, and
    // DOS, which counts the ticks since the time it started with, reads that
    // second back exactly.
    uint64_t clockAtStartOfDay = 0;   // PIT clocks from midnight to the session's start: whole ticks
    uint32_t startSecondOfDay = 0;    // 0..86,399, the time of day DOS started with
    DateTime startDate;               // the calendar day the session started on

    uint32_t memoryBytes() const { return uint32_t(physical.bytes); }
    uint32_t wrapped(uint32_t linear) const { return linear < physical.bytes ? linear : linear % physical.bytes; }
    uint8_t* at(uint32_t linear) { return memory + wrapped(linear); }
    uint8_t* at(uint16_t segment, uint16_t offset) { return at(linearAddress(segment, offset)); }
    uint8_t* at(FarPtr p) { return at(p.linear()); }

    uint8_t read8(uint32_t linear) const { return memory[wrapped(linear)]; }
    uint16_t read16(uint32_t linear) const {
        return uint16_t(read8(linear) | (read8(linear + 1) << 8));
    }
    uint32_t read32(uint32_t linear) const {
        return read16(linear) | (uint32_t(read16(linear + 2)) << 16);
    }
    void write8(uint32_t linear, uint8_t v) { memory[wrapped(linear)] = v; }
    void write16(uint32_t linear, uint16_t v) {
        write8(linear, uint8_t(v));
        write8(linear + 1, uint8_t(v >> 8));
    }
    void write32(uint32_t linear, uint32_t v) {
        write16(linear, uint16_t(v));
        write16(linear + 2, uint16_t(v >> 16));
    }
    uint8_t bios8(uint16_t offset) const { return read8(linearAddress(kBiosDataSegment, offset)); }
    uint16_t bios16(uint16_t offset) const { return read16(linearAddress(kBiosDataSegment, offset)); }
    void setBios8(uint16_t offset, uint8_t v) { write8(linearAddress(kBiosDataSegment, offset), v); }
    void setBios16(uint16_t offset, uint16_t v) { write16(linearAddress(kBiosDataSegment, offset), v); }

    FarPtr vector(uint8_t n) const {
        return {read16(n * 4u + 2), read16(n * 4u)};
    }
    void setVector(uint8_t n, FarPtr p) {
        write16(n * 4u, p.offset);
        write16(n * 4u + 2, p.segment);
    }

    // PIT clocks since the session started, from the host link.
    uint64_t elapsedClocks() const;
    // Brings the devices up to the clock and lets native code take the
    // interrupts due: the BIOS's timer handler counts the ticks at 40:6Ch.
    void syncTickCount();
    // The first clock after now at which something a program may be
    // waiting for changes: a tick, a timer interrupt, and for a program
    // reading them lately, the VGA status (with fine, every change of it,
    // else the start and end of each retrace) and the timer's count.
    uint64_t nextClockEvent(bool fine) const;
    // The calendar date and time of day now, as DOS keeps them.
    DateTime now() const;
    // Hundredths of a second from midnight of the session's first day, as
    // DOS counts them: the time it started with and the whole ticks since,
    // so the time moves in steps of a tick (5.49 hundredths).
    uint64_t dosHundredths() const;

    // A program polled and found nothing new of this kind. When the same
    // kind comes round again empty, the program has made a full pass of its
    // loop: it is idle, and the host link decides how the wait is spent. It
    // waits on the clock alone when no input poll found nothing since input
    // last came: a pause, a delay loop. A program that polled the keyboard
    // in vain and then waits out a delay (a game's frame) waits for input
    // too, and the clock moves when the host moves it; so does one that
    // reads its keys through a keyboard interrupt handler of its own.
    // On a real clock a pass with much work in it is no wait: the program
    // computes and polls now and then, and runs on (computesBetweenPolls).
    void pollEmpty(PollKind kind);
    // A program has pointed the keyboard interrupt at a handler of its own.
    bool keyboardInterruptTaken() const;
    // The CPU has run a stretch of a program's code, this many translated
    // blocks, without a call that waits. On a clock that stands while
    // programs run, the stretch takes the time a PC would have taken
    // (CLOCKS_PER_BLOCK each), so a program that times its own work by the
    // tick count (a speed test, a busy delay) sees the ticks come. And a
    // program with a keyboard handler of its own may be looking for keys
    // in that handler's memory all the while, where no poll shows it: such
    // a stretch ends in a wait for input, and the clock moves on from there
    // as the host moves it. So does a stretch that ran the clock to the end
    // of the time the host gave (HostLink::clockTakenByCode).
    void ranWithoutPolling(uint32_t blocks);
    // The CPU ran this much work: translated blocks, or their worth.
    void addWork(uint64_t blocks) { polls.work += blocks; }
    // The x86 core looked at the host after this many blocks of guest code:
    // on a real clock, code that ran ahead of its pace (CpuSpeed) waits here
    // until the clock catches up.
    void paceCode(uint32_t blocks);
    // A program waited for the tick in a loop of its own, and the tick came:
    // what it does until the next one may be counting a loop against it. The
    // x86 core calls this once a program run.
    void tickWaitEnded();
    // The PIT clocks one translated block takes on a virtual clock.
    uint64_t clocksTakenByBlocks(uint64_t blocks);
    // A poll found input: the loop's pass starts over.
    void pollFound() {
        polls.seenEmpty = 0;
        polls.inputWaited = false;
    }
    // A clock poll found the time changed: the loop's pass starts over, and
    // the input it polled in vain before is still not there.
    void clockFound() { polls.seenEmpty = 0; }
    // A poll of the clock of this kind: found when the tick moved since the
    // last one, else empty.
    void pollClock(PollKind kind);
    // Every poll calls this first, so host events are taken in.
    void pumpHost();
    // A clock poll: true when the tick has moved since the last poll of
    // this kind (the caller then reports found, else empty).
    bool clockPollChanged(PollKind kind);

    // The clock of a machine without a host link (tests driving it directly).
    uint64_t manualClocks = 0;

    // The tick of the clock now, since midnight of the first day.
    uint64_t clockTick() const;

private:
    // At the end of a pass of polls: true when the program worked between
    // them rather than waited, so the pass ends without a wait.
    bool computesBetweenPolls();
    std::array<uint64_t, 3> lastClockPoll{};
};

// The machine the services act on, on this thread. Set by the session that
// owns it, on the thread that built it and on its program's thread.
Machine& machine();
void setActiveMachine(Machine* m);

FarPtr serviceStub(uint16_t slot);
// Returns the slot of a stub address, or -1 when the pointer is not a stub.
int stubSlot(FarPtr p);
// The handler of a stub slot, or nullptr when the slot has none.
NativeHandler nativeHandlerAt(const Machine& m, int slot);

// Runs whatever vector n points at with these registers: a built-in service,
// a native handler, or guest code through the x86 core. Returns false when
// the vector points at nothing that can run (guest code without a core).
bool invokeVector(uint8_t n, CpuRegisters& regs);
