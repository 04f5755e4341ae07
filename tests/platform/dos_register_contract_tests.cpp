// DOS's register contract, function by function: a guest of our own loads
// a sentinel into every register, sets the arguments of one INT 21h call
// (valid ones: the call succeeds), sets carry and zero, keeps a copy of
// every register, calls, and keeps a copy again; the test checks that only
// the registers the interrupt list has the call return came back changed,
// and the flags only where the call reports by them.
//
// Each case runs in a session of its own over a drive with TEST.DAT,
// OTHER.DAT, a folder SUB and CHILD.COM; the guest parks on a key with
// its copies at CS:F000h (before) and CS:F020h (after).
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "tests/platform/guest_support.h"

namespace {

// The registers a call hands back, a bit each; a byte register its own.
enum : uint16_t {
    AL = 1 << 0, AH = 1 << 1, BL = 1 << 2, BH = 1 << 3, CL = 1 << 4, CH = 1 << 5, DL = 1 << 6, DH = 1 << 7,
    SI = 1 << 8, DI = 1 << 9, BP = 1 << 10, DS = 1 << 11, ES = 1 << 12, ZF = 1 << 13,
    AX = AL | AH, BX = BL | BH, CX = CL | CH, DX = DL | DH, NONE = 0,
};

// How the call treats carry, which goes in set: kept, cleared for its
// success, or set for its failure (with AX the error).
enum class Carry { kept, clear, set };

struct ContractCase {
    const char* name;
    const char* prepare;   // runs first: files opened, blocks taken, keys queued; any register
    const char* args;      // the call's arguments, over the sentinels
    uint16_t returns;
    Carry carry;
    int al = -1;           // the AL the call must leave, when it tells success there
    int ax = -1;
};

// The copies: AX, BX, CX, DX, SI, DI, BP, DS, ES, then the flags.
constexpr uint16_t BEFORE = 0xF000, AFTER = 0xF020;
constexpr int REGISTER_COUNT = 9;
constexpr const char* REGISTER_NAMES[REGISTER_COUNT] = {"AX", "BX", "CX", "DX", "SI", "DI", "BP", "DS", "ES"};
constexpr uint16_t FLAG_CARRY = 0x0001, FLAG_ZERO = 0x0040;
constexpr uint16_t CAME_BACK = 0x600D;   // the guest's mark after its copies, at AFTER + 14h

constexpr const char* SENTINELS = R"(
        mov ax, 0A1A2h
        mov bx, 0B1B2h
        mov cx, 0C1C2h
        mov dx, 0D1D2h
        mov si, 51A2h
        mov di, 0D1A2h
        mov bp, 0B1A2h
        mov ds, ax
        mov ax, 2345h
        mov es, ax
        mov ax, 0A1A2h
)";

constexpr const char* CALL = R"(
        push word 0243h         ; IF, the fixed bit, carry and zero
        popf
        mov [cs:0F000h], ax
        mov [cs:0F002h], bx
        mov [cs:0F004h], cx
        mov [cs:0F006h], dx
        mov [cs:0F008h], si
        mov [cs:0F00Ah], di
        mov [cs:0F00Ch], bp
        mov [cs:0F00Eh], ds
        mov [cs:0F010h], es
        int 21h
        mov [cs:0F020h], ax
        mov [cs:0F022h], bx
        mov [cs:0F024h], cx
        mov [cs:0F026h], dx
        mov [cs:0F028h], si
        mov [cs:0F02Ah], di
        mov [cs:0F02Ch], bp
        mov [cs:0F02Eh], ds
        mov [cs:0F030h], es
        pushf
        pop word [cs:0F032h]
        mov word [cs:0F034h], 600Dh
park:   xor ah, ah
        int 16h
        mov ax, 4C00h
        int 21h
)";

constexpr const char* DATA = R"(
fname:   db 'TEST.DAT', 0
other:   db 'OTHER.DAT', 0
newfile: db 'NEW.DAT', 0
renamed: db 'RENAMED.DAT', 0
newdir:  db 'NEWDIR', 0
sub:     db 'SUB', 0
pattern: db '*.DAT', 0
child:   db 'CHILD.COM', 0
tmpdir:  db '\', 0
         times 13 db 0
text:    db 'hello$'
handler: iret
handle:  dw 0
block_segment: dw 0
saved_psp: dw 0
info:    dw 0
block:   dw 0, tail, 0, 0FFFFh, 0FFFFh, 0FFFFh, 0FFFFh
         times 8 db 0
overlay: dw 0, 0
tail:    db 0, 13
fcb:     db 0, 'TEST    DAT'
         times 25 db 0
fcbwild: db 0, '????????DAT'
         times 25 db 0
fcbnew:  db 0, 'NEW     DAT'
         times 25 db 0
fcbren:  db 0, 'TEST    DAT', 0, 0, 0, 0, 0, 'RENAMED DAT'
         times 9 db 0
fcbbuf:  times 37 db 0
buf:     db 20
         times 127 db 0
dta:     times 128 db 0
)";

// Preparations the cases share.
#define KEY_A "mov ah, 05h\nmov cx, 1E61h\nint 16h\n"
#define KEY_ENTER "mov ah, 05h\nmov cx, 1C0Dh\nint 16h\n"
#define OPEN_FILE "mov dx, fname\nmov ax, 3D02h\nint 21h\nmov [handle], ax\n"
#define HANDLE_BX "mov bx, [cs:handle]\n"
#define SHRINK "mov bx, 1000h\nmov ah, 4Ah\nint 21h\n"
#define TAKE_BLOCK SHRINK "mov bx, 100h\nmov ah, 48h\nint 21h\nmov [block_segment], ax\n"
#define FCB_OPEN "mov dx, dta\nmov ah, 1Ah\nint 21h\nmov dx, fcb\nmov ah, 0Fh\nint 21h\n"
#define OWN_DS "push cs\npop ds\n"
#define OWN_ES "push cs\npop es\n"

const ContractCase CASES[] = {
    // ---- the console
    {"01h read with echo", KEY_A, "mov ah, 01h", AL, Carry::kept, 'a'},
    {"02h write", "", "mov ah, 02h\nmov dl, 'x'", AL, Carry::kept, 'x'},
    {"04h auxiliary output", "", "mov ah, 04h\nmov dl, 'x'", NONE, Carry::kept},
    {"06h output", "", "mov ah, 06h\nmov dl, 'x'", AL | ZF, Carry::kept, 'x'},
    {"06h input", KEY_A, "mov ah, 06h\nmov dl, 0FFh", AL | ZF, Carry::kept, 'a'},
    {"07h raw input", KEY_A, "mov ah, 07h", AL, Carry::kept, 'a'},
    {"08h input without echo", KEY_A, "mov ah, 08h", AL, Carry::kept, 'a'},
    {"09h string", "", OWN_DS "mov dx, text\nmov ah, 09h", AL, Carry::kept, '$'},
    {"0Ah line", KEY_A KEY_ENTER, OWN_DS "mov dx, buf\nmov ah, 0Ah", NONE, Carry::kept},
    {"0Bh status", "", "mov ah, 0Bh", AL, Carry::kept, 0},
    {"0Ch flush, then 06h", "", "mov ax, 0C06h\nmov dl, 'x'", AL | ZF, Carry::kept, 'x'},
    {"0Dh disk reset", "", "mov ah, 0Dh", NONE, Carry::kept},
    {"0Eh select disk", "", "mov ah, 0Eh\nmov dl, 2", AL, Carry::kept},
    {"19h current drive", "", "mov ah, 19h", AL, Carry::kept, 2},
    // ---- the FCB calls: AL 0 for success
    {"0Fh FCB open", "", OWN_DS "mov dx, fcb\nmov ah, 0Fh", AL, Carry::kept, 0},
    {"10h FCB close", FCB_OPEN, OWN_DS "mov dx, fcb\nmov ah, 10h", AL, Carry::kept, 0},
    {"11h FCB find first", "mov dx, dta\nmov ah, 1Ah\nint 21h\n", OWN_DS "mov dx, fcb\nmov ah, 11h", AL, Carry::kept, 0},
    {"12h FCB find next", "mov dx, dta\nmov ah, 1Ah\nint 21h\nmov dx, fcbwild\nmov ah, 11h\nint 21h\n",
     OWN_DS "mov dx, fcbwild\nmov ah, 12h", AL, Carry::kept, 0},
    {"13h FCB delete", "", OWN_DS "mov dx, fcb\nmov ah, 13h", AL, Carry::kept, 0},
    {"14h FCB sequential read", FCB_OPEN, OWN_DS "mov dx, fcb\nmov ah, 14h", AL, Carry::kept, 0},
    {"15h FCB sequential write", FCB_OPEN, OWN_DS "mov dx, fcb\nmov ah, 15h", AL, Carry::kept, 0},
    {"16h FCB create", "", OWN_DS "mov dx, fcbnew\nmov ah, 16h", AL, Carry::kept, 0},
    {"17h FCB rename", "", OWN_DS "mov dx, fcbren\nmov ah, 17h", AL, Carry::kept, 0},
    {"21h FCB random read", FCB_OPEN, OWN_DS "mov dx, fcb\nmov ah, 21h", AL, Carry::kept, 0},
    {"22h FCB random write", FCB_OPEN, OWN_DS "mov dx, fcb\nmov ah, 22h", AL, Carry::kept, 0},
    {"23h FCB file size", "", OWN_DS "mov dx, fcb\nmov ah, 23h", AL, Carry::kept, 0},
    {"24h FCB set random record", FCB_OPEN, OWN_DS "mov dx, fcb\nmov ah, 24h", NONE, Carry::kept},
    {"27h FCB block read", FCB_OPEN, OWN_DS "mov dx, fcb\nmov cx, 1\nmov ah, 27h", AL | CX, Carry::kept, 0},
    {"28h FCB block write", FCB_OPEN, OWN_DS "mov dx, fcb\nmov cx, 1\nmov ah, 28h", AL | CX, Carry::kept, 0},
    {"29h parse a name", "", OWN_DS OWN_ES "mov si, fname\nmov di, fcbbuf\nmov ax, 2900h", AL | SI, Carry::kept, 0},
    // ---- drives, vectors, the DTA, the clock
    {"1Ah set the DTA", "", OWN_DS "mov dx, dta\nmov ah, 1Ah", NONE, Carry::kept},
    {"1Bh allocation information", "", "mov ah, 1Bh", AL | CX | DX | DS | BX, Carry::kept},
    {"1Ch allocation information of C:", "", "mov ah, 1Ch\nmov dl, 3", AL | CX | DX | DS | BX, Carry::kept},
    {"1Fh drive parameter block", "", "mov ah, 1Fh", AL | DS | BX, Carry::kept, 0},
    {"25h set vector", "", OWN_DS "mov dx, handler\nmov ax, 2560h", NONE, Carry::kept},
    {"2Ah get date", "", "mov ah, 2Ah", AL | CX | DX, Carry::kept},
    {"2Bh set date", "", "mov ah, 2Bh\nmov cx, 2001\nmov dx, 0203h", AL, Carry::kept, 0},
    {"2Ch get time", "", "mov ah, 2Ch", CX | DX, Carry::kept},
    {"2Dh set time", "", "mov ah, 2Dh\nmov cx, 0C1Eh\nmov dx, 0", AL, Carry::kept, 0},
    {"2Eh set verify", "", "mov ax, 2E00h", NONE, Carry::kept},
    {"2Fh get the DTA", "", "mov ah, 2Fh", ES | BX, Carry::kept},
    {"30h version", "", "mov ax, 3000h", AX | BX | CX, Carry::kept},
    {"32h drive parameter block of C:", "", "mov ah, 32h\nmov dl, 3", AL | DS | BX, Carry::kept, 0},
    {"3300h get BREAK", "", "mov ax, 3300h", DL, Carry::kept},
    {"3301h set BREAK", "", "mov ax, 3301h\nmov dl, 0", NONE, Carry::kept},
    {"3302h swap BREAK", "", "mov ax, 3302h\nmov dl, 0", DL, Carry::kept},
    {"3305h boot drive", "", "mov ax, 3305h", DL, Carry::kept},
    {"3306h true version", "", "mov ax, 3306h", BX | DX, Carry::kept},
    {"34h InDOS flag", "", "mov ah, 34h", ES | BX, Carry::kept},
    {"35h get vector", "", "mov ax, 3521h", ES | BX, Carry::kept},
    {"36h free space", "", "mov ah, 36h\nmov dl, 0", AX | BX | CX | DX, Carry::kept},
    {"3700h switch character", "", "mov ax, 3700h", AL | DL, Carry::kept, 0},
    {"3701h set switch character", "", "mov ax, 3701h\nmov dl, '-'", AL, Carry::kept, 0},
    {"38h country information", "", OWN_DS "mov dx, buf\nmov ax, 3800h", BX, Carry::clear},
    {"52h list of lists", "", "mov ah, 52h", ES | BX, Carry::kept},
    {"54h get verify", "", "mov ah, 54h", AL, Carry::kept, 0},
    {"59h extended error", "", "mov ah, 59h\nxor bx, bx", AX | BX | CH, Carry::kept},
    {"6300h double-byte table", "", "mov ax, 6300h", AL | DS | SI, Carry::kept, 0},
    // ---- files and folders
    {"39h make a folder", "", OWN_DS "mov dx, newdir\nmov ah, 39h", NONE, Carry::clear},
    {"3Ah remove a folder", "mov dx, newdir\nmov ah, 39h\nint 21h\n", OWN_DS "mov dx, newdir\nmov ah, 3Ah", NONE,
     Carry::clear},
    {"3Bh change folder", "", OWN_DS "mov dx, sub\nmov ah, 3Bh", NONE, Carry::clear},
    {"3Ch create", "", OWN_DS "mov dx, newfile\nxor cx, cx\nmov ah, 3Ch", AX, Carry::clear},
    {"3Dh open", "", OWN_DS "mov dx, fname\nmov ax, 3D02h", AX, Carry::clear},
    // Some versions of Multiplan count on AH kept; the list calls AX destroyed, and all of it is kept.
    {"3Eh close", OPEN_FILE, HANDLE_BX "mov ah, 3Eh", NONE, Carry::clear},
    {"3Fh read", OPEN_FILE, HANDLE_BX OWN_DS "mov dx, buf\nmov cx, 16\nmov ah, 3Fh", AX, Carry::clear, -1, 16},
    {"40h write", OPEN_FILE, HANDLE_BX OWN_DS "mov dx, buf\nmov cx, 16\nmov ah, 40h", AX, Carry::clear, -1, 16},
    {"41h delete", "", OWN_DS "mov dx, fname\nmov ah, 41h", NONE, Carry::clear},
    {"42h seek to the end", OPEN_FILE, HANDLE_BX "xor cx, cx\nxor dx, dx\nmov ax, 4202h", AX | DX, Carry::clear, -1, 256},
    {"4300h get attributes", "", OWN_DS "mov dx, fname\nmov ax, 4300h", CX, Carry::clear},
    {"4301h set attributes", "", OWN_DS "mov dx, fname\nxor cx, cx\nmov ax, 4301h", NONE, Carry::clear},
    {"45h duplicate", "", "mov bx, 1\nmov ah, 45h", AX, Carry::clear},
    {"46h force a duplicate", OPEN_FILE, HANDLE_BX "mov cx, 19\nmov ah, 46h", NONE, Carry::clear},
    // AX 0100h: undocumented, and programs made for Windows count on it.
    {"47h current folder", "", OWN_DS "mov si, buf\nmov dl, 0\nmov ah, 47h", AX, Carry::clear, -1, 0x0100},
    {"4Eh find first", "", OWN_DS "mov dx, pattern\nxor cx, cx\nmov ah, 4Eh", NONE, Carry::clear},
    {"4Fh find next", "mov dx, pattern\nxor cx, cx\nmov ah, 4Eh\nint 21h\n", "mov ah, 4Fh", NONE, Carry::clear},
    {"56h rename", "", OWN_DS OWN_ES "mov dx, fname\nmov di, renamed\nmov ah, 56h", NONE, Carry::clear},
    {"5700h get the file time", OPEN_FILE, HANDLE_BX "mov ax, 5700h", CX | DX, Carry::clear},
    {"5701h set the file time", OPEN_FILE, HANDLE_BX "xor cx, cx\nmov dx, 0021h\nmov ax, 5701h", NONE, Carry::clear},
    {"5Ah temporary file", "", OWN_DS "mov dx, tmpdir\nxor cx, cx\nmov ah, 5Ah", AX, Carry::clear},
    {"5Bh create new", "", OWN_DS "mov dx, newfile\nxor cx, cx\nmov ah, 5Bh", AX, Carry::clear},
    {"60h true name", "", OWN_DS OWN_ES "mov si, fname\nmov di, buf\nmov ah, 60h", NONE, Carry::clear},
    {"67h handle count", "", "mov bx, 20\nmov ah, 67h", NONE, Carry::clear},
    {"68h commit", OPEN_FILE, HANDLE_BX "mov ah, 68h", NONE, Carry::clear},
    {"6900h disk serial number", "", OWN_DS "mov dx, buf\nmov bl, 0\nmov ax, 6900h", NONE, Carry::clear},
    {"6901h set the disk serial number", "", OWN_DS "mov dx, buf\nmov bl, 3\nmov ax, 6901h", NONE, Carry::clear},
    {"6900h of a drive there is not", "", OWN_DS "mov dx, buf\nmov bl, 10\nmov ax, 6900h", AX, Carry::set, -1, 15},
    {"6901h on the built-in drive Z:", "", OWN_DS "mov dx, buf\nmov bl, 26\nmov ax, 6901h", AX, Carry::set, -1, 5},
    {"6Ah commit", OPEN_FILE, HANDLE_BX "mov ah, 6Ah", NONE, Carry::clear},
    {"6Ch extended open", "", OWN_DS "mov si, fname\nmov bx, 2\nmov dx, 1\nxor cx, cx\nmov ax, 6C00h", AX | CX,
     Carry::clear},
    // ---- device control
    {"4400h device information", "", "mov bx, 1\nmov ax, 4400h", DX, Carry::clear},
    {"4401h set device information", "mov bx, 1\nmov ax, 4400h\nint 21h\nmov [info], dx\n",
     "mov bx, 1\nmov dx, [cs:info]\nxor dh, dh\nmov ax, 4401h", NONE, Carry::clear},
    {"4406h input status", "", "mov bx, 0\nmov ax, 4406h", AL, Carry::clear},
    {"4407h output status", "", "mov bx, 1\nmov ax, 4407h", AL, Carry::clear},
    {"4408h removable", "", "mov bl, 3\nmov ax, 4408h", AX, Carry::clear, -1, 1},
    {"4409h remote drive", "", "mov bl, 3\nmov ax, 4409h", DX, Carry::clear},
    {"440Ah remote handle", "", "mov bx, 1\nmov ax, 440Ah", DX, Carry::clear},
    {"440Eh logical drive", "", "mov bl, 3\nmov ax, 440Eh", AL, Carry::clear, 0},
    {"440Fh set logical drive", "", "mov bl, 3\nmov ax, 440Fh", NONE, Carry::clear},
    // ---- memory and programs
    {"48h allocate", SHRINK, "mov bx, 10h\nmov ah, 48h", AX, Carry::clear},
    {"49h free", TAKE_BLOCK, "mov es, [cs:block_segment]\nmov ah, 49h", NONE, Carry::clear},
    // AX the block's segment, as DOSBox gives it (memory_arena_tests checks it is ES).
    {"4Ah resize", "", OWN_ES "mov bx, 1000h\nmov ah, 4Ah", AX, Carry::clear},
    {"4B00h exec", SHRINK "mov [block+4], cs\n", OWN_DS OWN_ES "mov dx, child\nmov bx, block\nmov ax, 4B00h", NONE,
     Carry::clear},
    {"4B03h overlay", TAKE_BLOCK "mov ax, [block_segment]\nmov [overlay], ax\nmov [overlay+2], ax\n",
     OWN_DS OWN_ES "mov dx, child\nmov bx, overlay\nmov ax, 4B03h", NONE, Carry::clear},
    {"4Dh return code", "", "mov ah, 4Dh", AX, Carry::kept},
    {"50h set the prefix", "mov ah, 62h\nint 21h\nmov [saved_psp], bx\n", "mov bx, [cs:saved_psp]\nmov ah, 50h", NONE,
     Carry::kept},
    {"51h get the prefix", "", "mov ah, 51h", BX, Carry::kept},
    {"62h get the prefix", "", "mov ah, 62h", BX, Carry::kept},
    {"5800h get the strategy", "", "mov ax, 5800h", AX, Carry::clear, -1, 0},
    {"5801h set the strategy", "", "mov bx, 0\nmov ax, 5801h", NONE, Carry::clear},
    {"5802h upper memory link", "", "mov ax, 5802h", AL, Carry::clear, 0},
    {"5803h set upper memory link", "", "mov bx, 0\nmov ax, 5803h", NONE, Carry::clear},
    // ---- the country
    {"6501h general information", "", OWN_ES "mov di, buf\nmov cx, 41\nmov bx, 0FFFFh\nmov dx, 0FFFFh\nmov ax, 6501h",
     CX, Carry::clear},
    {"6502h upper-case table", "", OWN_ES "mov di, buf\nmov cx, 5\nmov bx, 0FFFFh\nmov dx, 0FFFFh\nmov ax, 6502h", CX,
     Carry::clear},
    {"6507h double-byte table", "", OWN_ES "mov di, buf\nmov cx, 5\nmov bx, 0FFFFh\nmov dx, 0FFFFh\nmov ax, 6507h",
     CX, Carry::clear},
    {"6520h upper-case a character", "", "mov dl, 'q'\nmov ax, 6520h", DL, Carry::clear},
    {"6521h upper-case counted", "", OWN_DS "mov dx, buf\nmov cx, 4\nmov ax, 6521h", NONE, Carry::clear},
    {"6522h upper-case a string", "", OWN_DS "mov dx, fname\nmov ax, 6522h", NONE, Carry::clear},
    {"6523h yes or no", "", "mov dl, 'y'\nmov ax, 6523h", AX, Carry::clear, -1, 1},
    {"6601h code page", "", "mov ax, 6601h", BX | DX, Carry::clear},
    {"6602h set the code page", "", "mov bx, 437\nmov ax, 6602h", NONE, Carry::clear},
    // ---- what this DOS lacks: answered as DOS answers, nothing else changed
    {"7Fh past the last function", "", "mov ah, 7Fh", AL, Carry::kept, 0},
    {"5Ch file sharing", "", "mov ax, 5C00h", AX, Carry::set, -1, 1},
    {"44FFh a device call it lacks", "", "mov ax, 44FFh", AX, Carry::set, -1, 1},
};

// A byte register's bits in the returns, for a word register's low and high byte.
struct RegisterBits {
    uint16_t low, high;
};
constexpr RegisterBits REGISTER_BITS[REGISTER_COUNT] = {
    {AL, AH}, {BL, BH}, {CL, CH}, {DL, DH}, {SI, SI}, {DI, DI}, {BP, BP}, {DS, DS}, {ES, ES},
};

}  // namespace

TEST(dos_register_contract, eachFunctionChangesOnlyWhatItReturns) {
    for (const ContractCase& c : CASES) {
        SCOPED_TRACE(c.name);
        GuestRun g;
        writeHostFile(g.drive.file("TEST.DAT"), std::string(256, 'd'));
        writeHostFile(g.drive.file("OTHER.DAT"), "other");
        std::filesystem::create_directory(g.drive.file("SUB"));
        assembleCom(g.drive, "CHILD.COM", "mov ax, 4C00h\nint 21h\n");
        assembleCom(g.drive, "PROG.COM",
                    std::string(c.prepare) + SENTINELS + c.args + "\n" + CALL + DATA);
        Session& s = g.start("PROG.COM");
        ASSERT_FALSE(s.ended()) << s.failure();
        Machine& m = s.machine();
        auto word = [&](uint16_t at, int i) { return m.read16(linearAddress(m.dos.currentPsp, uint16_t(at + 2 * i))); };
        ASSERT_EQ(word(AFTER, REGISTER_COUNT + 1), CAME_BACK) << "the guest did not come back from the call";
        for (int i = 0; i < REGISTER_COUNT; ++i) {
            uint16_t kept = uint16_t((c.returns & REGISTER_BITS[i].low ? 0 : 0x00FF) |
                                     (c.returns & REGISTER_BITS[i].high ? 0 : 0xFF00));
            EXPECT_EQ(word(AFTER, i) & kept, word(BEFORE, i) & kept)
                << REGISTER_NAMES[i] << " changed: " << std::hex << word(BEFORE, i) << " -> " << word(AFTER, i);
        }
        uint16_t flags = word(AFTER, REGISTER_COUNT);
        EXPECT_EQ(bool(flags & FLAG_CARRY), c.carry != Carry::clear) << "carry";
        if (!(c.returns & ZF)) {
            EXPECT_TRUE(flags & FLAG_ZERO) << "zero flag";
        }
        if (c.al >= 0) {
            EXPECT_EQ(word(AFTER, 0) & 0xFF, c.al) << "AL";
        }
        if (c.ax >= 0) {
            EXPECT_EQ(word(AFTER, 0), c.ax) << "AX";
        }
    }
}
