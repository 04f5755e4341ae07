// The rest of what real programs ask of DOS, through guest programs of our
// own on the x86 core: the old ways of ending (00h, INT 20h) and of
// staying resident (31h, INT 27h), the devices found in every folder, FCB
// names, the date and time set, BREAK, free space, the switch character,
// country information, folders, device information and handles, the list
// of lists, file times, allocation strategies, extended errors, temporary
// files, the extended open, and the calls this DOS lacks, answered as DOS
// answers them and told on standard error once each.
//
// Most guests leave their results at PSP:F000h and wait for a key; the
// test reads them there while the program is parked.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/dos_services.h"
#include "platform/little_endian.h"
#include "tests/platform/guest_support.h"

namespace {

constexpr uint16_t RESULTS = 0xF000;   // where the guests leave what they found, in their own segment

// Ends a guest: waits for a key (so the test can read its results), then exits.
constexpr const char* PARK = R"(
park:   xor ah, ah
        int 16h
        mov ax, 4C00h
        int 21h
)";

struct Parked {
    explicit Parked(const std::string& source, std::string_view tail = "") {
        assembleCom(g.drive, "PROG.COM", source + PARK);
        s = &g.start("PROG.COM", tail);
    }
    uint16_t word(uint16_t index) {
        Machine& m = s->machine();
        return m.read16(linearAddress(m.dos.currentPsp, uint16_t(RESULTS + index * 2)));
    }
    uint8_t byte(uint16_t offset) {
        Machine& m = s->machine();
        return m.read8(linearAddress(m.dos.currentPsp, uint16_t(RESULTS + offset)));
    }
    std::string bytes(uint16_t offset, std::size_t n) {
        std::string out;
        for (std::size_t i = 0; i < n; ++i) out.push_back(char(byte(uint16_t(offset + i))));
        return out;
    }
    GuestRun g;
    Session* s = nullptr;
};

std::vector<std::string> hostNames(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

// ---------------------------------------------------------------- ending

// An old program ends with 00h or INT 20h and nothing after it runs.
TEST(dos_system, oldProgramsEndWhereTheyAskTo) {
    for (const char* end : {"xor ah, ah\nint 21h\n", "int 20h\n"}) {
        GuestRun g;
        assembleCom(g.drive, "PROG.COM", std::string(end) + "mov dx, data\nmov ah, 9\nint 21h\nmov ax, 4C05h\nint 21h\n"
                                                            "data: db 'ran on$'\n");
        Session& s = g.start("PROG.COM");
        ASSERT_TRUE(s.ended()) << end;
        EXPECT_EQ(s.exitCode(), 0) << end;
        EXPECT_EQ(s.consoleOutput(), "") << end;
    }
}

// A resident child keeps its handler in memory, the parent calls it after
// the child has ended, and 4Dh tells it the child stayed (AH 3). The block
// the child kept stays taken: the largest free block is smaller by it.
TEST(dos_system, residentProgramsKeepTheirCodeAndHooks) {
    const char* parent = R"(
        mov bx, 1000h
        mov ah, 4Ah
        int 21h
        mov bx, 0FFFFh
        mov ah, 48h
        int 21h
        mov [RESULTS], bx
        mov ax, cs
        mov [block+4], ax
        mov dx, child
        mov bx, block
        mov ax, 4B00h
        int 21h
        jc bad
        mov ah, 4Dh
        int 21h
        mov [RESULTS+2], ax
        int 60h
        mov [RESULTS+4], ax
        mov bx, 0FFFFh
        mov ah, 48h
        int 21h
        mov [RESULTS+6], bx
        jmp park
bad:    mov ax, 4C63h
        int 21h
child:  db 'CHILD.COM', 0
block:  dw 0, tail, 0, 0FFFFh, 0FFFFh, 0FFFFh, 0FFFFh
tail:   db 0, 13
)";
    const char* tsrTemplate = R"(
        mov dx, handler
        mov ax, 2560h
        int 21h
        STAY
handler: mov ax, 1234h
        iret
        times 100h db 0
resident_end:
)";
    struct Case {
        const char* name;
        const char* stay;
        uint16_t code;
    };
    const Case cases[] = {
        {"31h", "mov dx, (resident_end - $$ + 100h + 15) / 16\nmov ax, 3107h\nint 21h\n", 0x0307},
        {"INT 27h", "mov dx, resident_end\nint 27h\n", 0x0300},
    };
    for (const Case& c : cases) {
        std::string tsr = tsrTemplate;
        tsr.replace(tsr.find("STAY"), 4, c.stay);
        std::string source = parent;
        while (source.find("RESULTS") != std::string::npos) source.replace(source.find("RESULTS"), 7, "0F000h");
        GuestRun run;
        assembleCom(run.drive, "PROG.COM", source + PARK);
        assembleCom(run.drive, "CHILD.COM", tsr);
        Session& s = run.start("PROG.COM");
        ASSERT_FALSE(s.ended()) << c.name << ": " << s.failure();
        Machine& m = s.machine();
        auto result = [&](int i) { return m.read16(linearAddress(m.dos.currentPsp, uint16_t(RESULTS + i * 2))); };
        EXPECT_EQ(result(1), c.code) << c.name;
        EXPECT_EQ(result(2), 0x1234) << c.name;
        uint16_t kept = uint16_t(result(0) - result(3));
        uint16_t wanted = uint16_t((0x100 + 0x100 + 0x40 + 15) / 16);   // prefix, code and the 100h of padding
        EXPECT_GE(kept, wanted) << c.name;
        EXPECT_LE(kept, wanted + 16 + 2) << c.name;   // and its environment, with the blocks' headers
    }
}

// ---------------------------------------------------------------- devices

// NUL, CON, PRN and the rest are devices in every folder that exists:
// nothing of their names appears on the host, a folder that does not
// exist answers "path not found", and find finds them.
TEST(dos_system, deviceNamesAreDevicesInEveryFolder) {
    const char* source = R"(
        mov si, names
        mov di, 0F000h
.next:  cmp byte [si], 0
        je .done
        mov dx, si
        mov ah, 3Ch
        xor cx, cx
        int 21h
        mov [di], ax
        jc .skip
        mov bx, ax
        mov ah, 40h
        mov cx, 2
        mov dx, text
        int 21h
        mov ah, 3Eh
        int 21h
.skip:  add di, 2
.end:   lodsb
        or al, al
        jnz .end
        jmp .next
.done:  mov ah, 1Ah
        mov dx, dta
        int 21h
        mov ah, 4Eh
        xor cx, cx
        mov dx, findnul
        int 21h
        mov [0F010h], ax
        mov ah, 41h
        mov dx, findnul
        int 21h
        mov [0F012h], ax
        jmp park
names:  db 'NUL', 0, 'C:\SUB\NUL.TXT', 0, 'CON', 0, 'NOSUCH\NUL', 0, 'sub\con:', 0, 'COM1', 0, 0
text:   db 'ok'
findnul: db 'SUB\NUL', 0
dta:    times 43 db 0
)";
    GuestRun g;
    std::filesystem::create_directory(g.drive.file("SUB"));
    assembleCom(g.drive, "PROG.COM", std::string(source) + PARK);
    Session& s = g.start("PROG.COM");
    ASSERT_FALSE(s.ended()) << s.failure();
    Machine& m = s.machine();
    auto result = [&](int i) { return m.read16(linearAddress(m.dos.currentPsp, uint16_t(RESULTS + i * 2))); };
    EXPECT_GE(result(0), kFirstFileHandle);            // NUL
    EXPECT_GE(result(1), kFirstFileHandle);            // C:\SUB\NUL.TXT
    EXPECT_GE(result(2), kFirstFileHandle);            // CON
    EXPECT_EQ(result(3), dosError::pathNotFound);      // NOSUCH\NUL
    EXPECT_GE(result(4), kFirstFileHandle);            // sub\con:
    EXPECT_GE(result(5), kFirstFileHandle);            // COM1
    EXPECT_EQ(result(8), 0x4E00);                      // find SUB\NUL: found, AX kept as on success
    EXPECT_EQ(result(9), dosError::accessDenied);      // delete it: refused
    EXPECT_EQ(s.consoleOutput(), "okok");              // what went to CON twice
    EXPECT_EQ(hostNames(g.drive.file("SUB")), std::vector<std::string>{});
    EXPECT_EQ(hostNames(g.drive.path()), (std::vector<std::string>{"PROG.COM", "SUB"}));
}

// The interpreter's "IF EXIST folder\NUL" tells a folder that exists.
TEST(dos_system, ifExistOfNulTellsAFolder) {
    GuestRun g;
    std::filesystem::create_directory(g.drive.file("GAMES"));
    Session& s = g.start("COMMAND.COM");
    (void)s;
    g.user->type("IF EXIST GAMES\\NUL ECHO here");
    g.user->key("Enter");
    g.user->type("IF EXIST NONE\\NUL ECHO there");
    g.user->key("Enter");
    std::string screen = g.user->screenText();
    EXPECT_NE(screen.find("\nhere"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("\nthere"), std::string::npos) << screen;
}

// ---------------------------------------------------------------- FCB names

TEST(dos_system, fcbNamesParseAsDosParsesThem) {
    TempDir drive;
    ActiveMachine t(headlessSettings(drive));
    struct Case {
        const char* text;
        uint8_t flags;
        const char* fcb;      // drive byte as a digit, then the 11 name bytes
        uint8_t result;
        std::size_t consumed;
    };
    const Case cases[] = {
        {"readme.txt", 0, "0README  TXT", fcbParse::plain, 10},
        {"  c:game.exe rest", fcbParse::skipSeparator, "3GAME    EXE", fcbParse::plain, 12},
        {";;x", fcbParse::skipSeparator, "0           ", fcbParse::plain, 1},
        {"*.c", 0, "0????????C  ", fcbParse::wildcards, 3},
        {"ab?.*", 0, "0AB?     ???", fcbParse::wildcards, 5},
        {"q:file", 0, "\x11" "FILE       ", fcbParse::badDrive, 6},
        {"verylongname.text", 0, "0VERYLONGTEX", fcbParse::plain, 17},
        {"name/x", 0, "0NAME       ", fcbParse::plain, 4},
    };
    for (const Case& c : cases) {
        std::array<uint8_t, 12> fcb;
        fcb.fill('#');
        std::string text = c.text;
        FcbParse r = dosParseFcbName(reinterpret_cast<const uint8_t*>(text.data()), text.size(), fcb.data(), c.flags);
        std::string got(fcb.begin(), fcb.end());
        std::string want = c.fcb;
        if (want[0] >= '0' && want[0] <= '9') want[0] = char(want[0] - '0');
        EXPECT_EQ(got, want) << c.text;
        EXPECT_EQ(r.result, c.result) << c.text;
        EXPECT_EQ(r.consumed, c.consumed) << c.text;
    }
    // The keep flags leave what the FCB held where the text has nothing.
    std::array<uint8_t, 12> fcb = {3, 'O', 'L', 'D', ' ', ' ', ' ', ' ', ' ', 'B', 'A', 'K'};
    const uint8_t none[] = {' '};
    dosParseFcbName(none, 1, fcb.data(), fcbParse::keepDrive | fcbParse::keepName | fcbParse::keepExtension);
    EXPECT_EQ(std::string(fcb.begin() + 1, fcb.end()), "OLD     BAK");
    EXPECT_EQ(fcb[0], 3);
}

// A program's prefix holds its first two arguments as FCBs; 29h parses
// from DS:SI and leaves SI past the name.
TEST(dos_system, thePrefixFcbsAndFunction29h) {
    const char* source = R"(
        mov si, text
        mov di, 0F020h
        mov ax, 2901h
        int 21h
        mov [0F000h], al
        mov [0F002h], si
        push ds
        pop es
        mov si, 5Ch
        mov di, 0F030h
        mov cx, 12
        rep movsb
        mov si, 6Ch
        mov di, 0F040h
        mov cx, 12
        rep movsb
        jmp park
text:   db ' *.bak more', 0
)";
    Parked p(source, " first.txt c:second");
    ASSERT_FALSE(p.s->ended()) << p.s->failure();
    EXPECT_EQ(p.byte(0), fcbParse::wildcards);
    EXPECT_EQ(p.bytes(0x21, 11), "????????BAK");
    EXPECT_EQ(p.bytes(0x31, 11), "FIRST   TXT");
    EXPECT_EQ(p.byte(0x40), 3);   // C:
    EXPECT_EQ(p.bytes(0x41, 11), "SECOND     ");
}

// ---------------------------------------------------------------- date and time

// Set, the DOS clock reads back what was set and moves on from there for
// the rest of the session; a date or time out of range is refused with
// AL FFh; the BIOS tick count is not the DOS clock and stays.
TEST(dos_system, theDateAndTimeSetStayForTheSession) {
    const char* source = R"(
        mov ah, 00h
        int 1Ah
        mov [0F010h], dx
        mov ah, 2Bh
        mov cx, 2001
        mov dx, 0203h
        int 21h
        mov [0F000h], al
        mov ah, 2Dh
        mov cx, 0405h
        mov dx, 0607h
        int 21h
        mov [0F001h], al
        mov ah, 2Bh
        mov cx, 2001
        mov dx, 021Eh         ; 30 February
        int 21h
        mov [0F002h], al
        mov ah, 2Dh
        mov cx, 1800h         ; 24:00
        xor dx, dx
        int 21h
        mov [0F003h], al
        mov ah, 2Ah
        int 21h
        mov [0F004h], cx
        mov [0F006h], dx
        mov [0F008h], al
        mov ah, 2Ch
        int 21h
        mov [0F00Ah], cx
        mov [0F00Ch], dx
        mov ah, 00h
        int 1Ah
        mov [0F012h], dx
        xor ah, ah            ; a minute later, a key: the time again
        int 16h
        mov ah, 2Ch
        int 21h
        mov [0F014h], cx
        jmp park
)";
    Parked p(source);
    ASSERT_FALSE(p.s->ended()) << p.s->failure();
    EXPECT_EQ(p.byte(0), 0);
    EXPECT_EQ(p.byte(1), 0);
    EXPECT_EQ(p.byte(2), 0xFF);
    EXPECT_EQ(p.byte(3), 0xFF);
    EXPECT_EQ(p.word(2), 2001);
    EXPECT_EQ(p.word(3), 0x0203);
    EXPECT_EQ(p.byte(8), 6);   // 3 February 2001, a Saturday
    EXPECT_EQ(p.word(5), 0x0405);
    EXPECT_EQ(p.word(6) >> 8, 6);
    EXPECT_EQ(p.word(8), p.word(9));   // the tick count as it was
    // A minute later the clock has moved on from what was set.
    p.g.user->waitSeconds(60);
    p.g.user->key("a");
    ASSERT_FALSE(p.s->ended());
    EXPECT_EQ(p.word(10), 0x0406);
}

// ---------------------------------------------------------------- BREAK

// With BREAK ON a Ctrl-C typed ahead stops the program at any call; with
// it off only the character calls look.
TEST(dos_system, breakOnLooksForCtrlCAtEveryCall) {
    const char* source = R"(
        mov ax, 3301h
        mov dl, FLAG
        int 21h
        mov ax, 3300h
        int 21h
        mov [0F000h], dl
        xor ah, ah            ; a key the test gives, then a Ctrl-C typed ahead
        int 16h
        mov ah, 30h
        int 21h
        mov byte [0F001h], 1  ; still running after the version call
        jmp park
)";
    for (int flag : {0, 1}) {
        std::string s = source;
        s.replace(s.find("FLAG"), 4, std::to_string(flag));
        Parked p(s);
        ASSERT_FALSE(p.s->ended());
        EXPECT_EQ(p.byte(0), flag);
        p.s->pushKey(0x1E61);
        p.s->pushKey(0x2E03);
        p.g.user->idle();
        // Off, the version call goes by and the park reads the Ctrl-C as a key.
        ASSERT_TRUE(p.s->ended()) << "BREAK " << flag;
        EXPECT_EQ(p.s->consoleOutput() == "^C\r\n", flag == 1) << "BREAK " << flag;
    }
}

// ---------------------------------------------------------------- drives

// Free space in 32 KiB clusters of 512-byte sectors from the host's own
// figures, no more than DOS can count; no such drive: AX FFFFh.
TEST(dos_system, freeSpaceComesFromTheHostCappedAsDosCounts) {
    const char* source = R"(
        mov ah, 36h
        xor dl, dl
        int 21h
        mov [0F000h], ax
        mov [0F002h], bx
        mov [0F004h], cx
        mov [0F006h], dx
        mov ah, 36h
        mov dl, 17            ; Q:
        int 21h
        mov [0F008h], ax
        jmp park
)";
    Parked p(source);
    ASSERT_FALSE(p.s->ended()) << p.s->failure();
    struct statvfs vfs;
    ASSERT_EQ(statvfs(p.g.drive.path().c_str(), &vfs), 0);
    constexpr uint64_t CLUSTER = 32768, MOST = 0xFFFE;
    uint64_t freeClusters = std::min<uint64_t>(uint64_t(vfs.f_bavail) * vfs.f_frsize / CLUSTER, MOST);
    uint64_t clusters = std::min<uint64_t>(uint64_t(vfs.f_blocks) * vfs.f_frsize / CLUSTER, MOST);
    EXPECT_EQ(p.word(0), 64);
    EXPECT_EQ(p.word(2), 512);
    EXPECT_EQ(p.word(3), clusters);
    // Other programs on the host may write meanwhile: a few clusters either way.
    EXPECT_NEAR(double(p.word(1)), double(freeClusters), 64.0);
    EXPECT_LE(p.word(1), p.word(3));
    EXPECT_LE(uint64_t(p.word(0)) * p.word(2) * p.word(3), uint64_t(0x7FFFFFFF));
    EXPECT_EQ(p.word(4), 0xFFFF);
}

// Folders made, entered, shown and removed; a folder is not removed while
// it is the current one or while anything is in it, even a host entry DOS
// cannot see.
TEST(dos_system, foldersAreMadeEnteredAndRemoved) {
    const char* source = R"(
        mov di, 0F000h
        mov si, calls
.next:  lodsb
        or al, al
        jz .done
        mov ah, al
        mov dx, si
        int 21h
        jc .keep
        xor ax, ax
.keep:  stosw
.skip:  lodsb
        or al, al
        jnz .skip
        jmp .next
.done:  mov ah, 47h
        xor dl, dl
        mov si, 0F040h
        int 21h
        jmp park
calls:  db 39h, 'TOOLS', 0
        db 39h, 'TOOLS', 0          ; again: it exists
        db 39h, 'NONE\SUB', 0       ; in a folder that is not there
        db 3Bh, 'TOOLS', 0
        db 39h, 'INNER', 0
        db 3Ah, 'C:\TOOLS', 0       ; the current folder
        db 3Ah, 'INNER', 0
        db 3Bh, '..', 0
        db 3Ah, 'KEPT', 0           ; holds a host file DOS cannot see
        db 39h, 'C:\TOOLS\DEEP', 0
        db 3Bh, 'TOOLS\DEEP', 0
        db 0
)";
    GuestRun g;
    std::filesystem::create_directory(g.drive.file("KEPT"));
    writeHostFile(g.drive.file("KEPT/a long host name.txt"), "x");
    assembleCom(g.drive, "PROG.COM", std::string(source) + PARK);
    Session& s = g.start("PROG.COM");
    ASSERT_FALSE(s.ended()) << s.failure();
    Machine& m = s.machine();
    auto result = [&](int i) { return m.read16(linearAddress(m.dos.currentPsp, uint16_t(RESULTS + i * 2))); };
    const uint16_t expected[] = {0, dosError::accessDenied, dosError::pathNotFound, 0, 0,
                                 dosError::currentDirectory, 0, 0, dosError::accessDenied, 0, 0};
    for (int i = 0; i < 11; ++i) EXPECT_EQ(result(i), expected[i]) << "call " << i;
    std::string dir;
    for (int i = 0; m.read8(linearAddress(m.dos.currentPsp, uint16_t(0xF040 + i))); ++i)
        dir.push_back(char(m.read8(linearAddress(m.dos.currentPsp, uint16_t(0xF040 + i)))));
    EXPECT_EQ(dir, "TOOLS\\DEEP");
    EXPECT_TRUE(std::filesystem::is_directory(g.drive.file("TOOLS/DEEP")));
    EXPECT_FALSE(std::filesystem::exists(g.drive.file("TOOLS/INNER")));
    EXPECT_TRUE(std::filesystem::exists(g.drive.file("KEPT/a long host name.txt")));
}

// ---------------------------------------------------------------- handles

// 44h tells devices from files and the console from the rest; a device's
// raw bit can be set, a file's information cannot; input status says
// whether a file has bytes left.
TEST(dos_system, deviceInformationTellsDevicesFromFiles) {
    const char* source = R"(
        mov di, 0F000h
        mov bx, 0
        call info
        mov bx, 4
        call info
        mov ax, 3D00h
        mov dx, nul
        int 21h
        mov bx, ax
        call info
        mov ax, 3D00h
        mov dx, file
        int 21h
        mov bx, ax
        mov [0F020h], bx
        call info
        mov ax, 4401h          ; a file: refused
        mov bx, [0F020h]
        xor dx, dx
        int 21h
        sbb ax, ax
        stosw
        mov ax, 4406h          ; bytes left
        mov bx, [0F020h]
        int 21h
        xor ah, ah
        stosw
        mov ah, 3Fh
        mov cx, 10
        mov dx, 0F030h
        int 21h
        mov ax, 4406h          ; at its end
        int 21h
        xor ah, ah
        stosw
        mov ax, 4401h          ; the console raw
        mov bx, 1
        mov dx, 00F3h
        int 21h
        mov bx, 1
        call info
        jmp park
info:   mov ax, 4400h
        int 21h
        mov ax, dx
        stosw
        ret
nul:    db 'NUL', 0
file:   db 'DATA.TXT', 0
)";
    GuestRun g;
    writeHostFile(g.drive.file("DATA.TXT"), "abc");
    assembleCom(g.drive, "PROG.COM", std::string(source) + PARK);
    Session& s = g.start("PROG.COM");
    ASSERT_FALSE(s.ended()) << s.failure();
    Machine& m = s.machine();
    auto result = [&](int i) { return m.read16(linearAddress(m.dos.currentPsp, uint16_t(RESULTS + i * 2))); };
    EXPECT_EQ(result(0), 0x80D3);   // the console
    EXPECT_EQ(result(1) & 0x80, 0x80);   // PRN: a device
    EXPECT_EQ(result(1) & 0x03, 0);      // and no console
    EXPECT_EQ(result(2), 0x8084);   // NUL
    EXPECT_EQ(result(3), 2);        // a file on C:
    EXPECT_EQ(result(4), 0xFFFF);   // carry
    EXPECT_EQ(result(5), 0xFF);
    EXPECT_EQ(result(6), 0x00);
    EXPECT_EQ(result(7), 0x80F3);   // raw
}

// ---------------------------------------------------------------- the kernel's own tables

// The list of lists: the first MCB just before it, whose chain reaches its
// 'Z' block at the top of memory; the NUL device heads the device chain.
TEST(dos_system, theListOfListsLeadsToTheMemoryChainAndNul) {
    const char* source = R"(
        mov ah, 52h
        int 21h
        mov ax, [es:bx-2]
        mov [0F000h], ax
        mov ax, [es:bx+22h+10]
        mov [0F002h], ax
        mov ax, [es:bx+22h+12]
        mov [0F004h], ax
        mov al, [es:bx+21h]
        mov [0F006h], al
        mov es, [0F000h]
        xor cx, cx
.walk:  inc cx
        cmp byte [es:0], 'Z'
        je .last
        cmp byte [es:0], 'M'
        jne .broken
        mov ax, es
        add ax, [es:3]
        inc ax
        mov es, ax
        jmp .walk
.last:  mov ax, es
        add ax, [es:3]
        inc ax
        mov [0F008h], ax
        mov [0F00Ah], cx
        jmp park
.broken: mov word [0F008h], 0
        jmp park
)";
    Parked p(source);
    ASSERT_FALSE(p.s->ended()) << p.s->failure();
    EXPECT_EQ(p.word(0), kFirstMcbSegment);
    EXPECT_EQ(p.bytes(2, 4), "NUL ");
    EXPECT_EQ(p.byte(6), 26);
    EXPECT_EQ(p.word(4), 640 * 64);   // the chain ends at the top of memory
    EXPECT_GE(p.word(5), 3);
}

// ---------------------------------------------------------------- file times

TEST(dos_system, fileTimesAreReadAndSet) {
    const char* source = R"(
        mov ax, 3D02h
        mov dx, name
        int 21h
        mov bx, ax
        mov ax, 5701h
        mov cx, (23 << 11) | (59 << 5) | 29     ; 23:59:58
        mov dx, (19 << 9) | (12 << 5) | 31      ; 31 December 1999
        int 21h
        sbb ax, ax
        mov [0F000h], ax
        mov ax, 5700h
        int 21h
        mov [0F002h], cx
        mov [0F004h], dx
        mov ah, 3Eh
        int 21h
        mov ax, 3D00h
        mov dx, locked
        int 21h
        mov bx, ax
        mov ax, 5701h
        xor cx, cx
        mov dx, (20 << 9) | (1 << 5) | 1
        int 21h
        mov [0F006h], ax
        jmp park
name:   db 'DATA.TXT', 0
locked: db 'LOCKED.TXT', 0
)";
    GuestRun g;
    writeHostFile(g.drive.file("DATA.TXT"), "abc");
    writeHostFile(g.drive.file("LOCKED.TXT"), "abc");
    chmod(g.drive.file("LOCKED.TXT").c_str(), 0444);
    struct stat before;
    stat(g.drive.file("LOCKED.TXT").c_str(), &before);
    assembleCom(g.drive, "PROG.COM", std::string(source) + PARK);
    Session& s = g.start("PROG.COM");
    ASSERT_FALSE(s.ended()) << s.failure();
    Machine& m = s.machine();
    auto result = [&](int i) { return m.read16(linearAddress(m.dos.currentPsp, uint16_t(RESULTS + i * 2))); };
    EXPECT_EQ(result(0), 0);
    EXPECT_EQ(result(1), (23 << 11) | (59 << 5) | 29);
    EXPECT_EQ(result(2), (19 << 9) | (12 << 5) | 31);
    EXPECT_EQ(result(3), dosError::accessDenied);
    struct stat after;
    stat(g.drive.file("LOCKED.TXT").c_str(), &after);
    EXPECT_EQ(after.st_mtime, before.st_mtime);
    std::tm local{};
    struct stat data;
    stat(g.drive.file("DATA.TXT").c_str(), &data);
    localtime_r(&data.st_mtime, &local);
    EXPECT_EQ(local.tm_year + 1900, 1999);
    EXPECT_EQ(local.tm_hour, 23);
}

// ---------------------------------------------------------------- memory

// First fit takes the lowest block that fits, best fit the smallest, last
// fit the top of the highest; 58h answers what was set and refuses what
// it does not know.
TEST(dos_system, allocationStrategiesChooseTheirBlocks) {
    const char* source = R"(
        mov bx, 1000h
        mov ah, 4Ah
        int 21h
        ; blocks: A (10h) hole (20h) B (10h) hole (8) C (10h)
        mov bx, 10h
        mov ah, 48h
        int 21h
        mov [a], ax
        mov bx, 20h
        mov ah, 48h
        int 21h
        mov [h1], ax
        mov bx, 10h
        mov ah, 48h
        int 21h
        mov bx, 8
        mov ah, 48h
        int 21h
        mov [h2], ax
        mov bx, 10h
        mov ah, 48h
        int 21h
        mov es, [h1]
        mov ah, 49h
        int 21h
        mov es, [h2]
        mov ah, 49h
        int 21h
        mov di, 0F000h
        push cs
        pop es
        mov bx, 0
        call take
        mov bx, 1
        call take
        mov bx, 2
        call take
        mov ax, 5801h
        mov bx, 7
        int 21h
        sbb ax, ax
        stosw
        mov ax, 5800h
        int 21h
        stosw
        mov ax, [h1]
        stosw
        mov ax, [h2]
        stosw
        jmp park
take:   mov ax, 5801h
        int 21h
        mov bx, 6
        mov ah, 48h
        int 21h
        stosw
        push es
        mov es, ax
        mov ah, 49h
        int 21h
        pop es
        ret
a:      dw 0
h1:     dw 0
h2:     dw 0
)";
    Parked p(source);
    ASSERT_FALSE(p.s->ended()) << p.s->failure();
    uint16_t hole1 = p.word(5), hole2 = p.word(6);
    EXPECT_EQ(p.word(0), hole1);        // first fit: the first hole
    EXPECT_EQ(p.word(1), hole2);        // best fit: the smaller hole
    EXPECT_EQ(p.word(2) + 6, 640 * 64); // last fit: the top of memory
    EXPECT_EQ(p.word(3), 0xFFFF);       // strategy 7: refused
    EXPECT_EQ(p.word(4), 2);            // still last fit
}

// ---------------------------------------------------------------- errors, temporary files, 6Ch

TEST(dos_system, extendedErrorTempFilesAndExtendedOpen) {
    const char* source = R"(
        mov ax, 3D00h
        mov dx, missing
        int 21h
        mov ah, 59h
        xor bx, bx
        int 21h
        mov [0F000h], ax
        mov [0F002h], bx
        mov [0F004h], cx
        mov ah, 5Ah
        xor cx, cx
        mov dx, temp
        int 21h
        sbb bx, bx
        mov [0F006h], bx
        mov bx, ax
        mov ah, 3Eh
        int 21h
        mov si, temp
        mov di, 0F040h
        mov cx, 20
        push ds
        pop es
        rep movsb
        mov di, 0F008h
        mov dx, 0010h          ; create a missing file
        call extopen
        mov dx, 0001h          ; open it now it exists
        call extopen
        mov dx, 0002h          ; replace it
        call extopen
        mov dx, 0000h          ; fail when it exists
        call extopen
        jmp park
extopen: mov ax, 6C00h
        mov bx, 2
        xor cx, cx
        mov si, made
        int 21h
        stosw
        mov ax, cx
        stosw
        ret
missing: db 'NOPE.TXT', 0
temp:   db 'C:\', 0
        times 20 db 0
made:   db 'MADE.TXT', 0
)";
    GuestRun g;
    assembleCom(g.drive, "PROG.COM", std::string(source) + PARK);
    Session& s = g.start("PROG.COM");
    ASSERT_FALSE(s.ended()) << s.failure();
    Machine& m = s.machine();
    auto result = [&](int i) { return m.read16(linearAddress(m.dos.currentPsp, uint16_t(RESULTS + i * 2))); };
    EXPECT_EQ(result(0), dosError::fileNotFound);
    EXPECT_EQ(result(1), 0x0803);    // class "not found", action "ask the user"
    EXPECT_EQ(result(2) >> 8, 2);    // a block device
    EXPECT_EQ(result(3), 0);         // 5Ah made a file
    std::string temp;
    for (int i = 0; m.read8(linearAddress(m.dos.currentPsp, uint16_t(0xF040 + i))); ++i)
        temp.push_back(char(m.read8(linearAddress(m.dos.currentPsp, uint16_t(0xF040 + i)))));
    ASSERT_EQ(temp.size(), 11u) << temp;   // C:\ and eight characters
    EXPECT_TRUE(std::filesystem::exists(g.drive.file(temp.substr(3))));
    EXPECT_EQ(result(5), 2);         // created
    EXPECT_EQ(result(7), 1);         // opened
    EXPECT_EQ(result(9), 3);         // replaced
    EXPECT_EQ(result(10), dosError::fileExists);
}

// ---------------------------------------------------------------- calls this DOS lacks

// Each answered as DOS answers it, and told on standard error once, however
// often the program calls it.
TEST(dos_system, lackingCallsAreAnsweredAsDosDoesAndToldOnce) {
    const char* source = R"(
        mov di, 0F000h
        mov cx, 2
.again: push cx
        mov ax, 7F00h          ; past DOS's last function: AL 0, the carry as it was
        stc
        int 21h
        mov [di], al
        sbb al, al
        mov [di+1], al
        mov ax, 5C00h          ; file locking: carry with 1
        clc
        int 21h
        mov [di+2], ax
        mov ax, 6902h          ; a serial-number call past get and set: carry with 1, its low byte kept
        int 21h
        mov [di+4], al
        mov ax, 44FFh          ; a device control call it lacks: carry with 1
        int 21h
        mov [di+5], ax
        add di, 7
        pop cx
        loop .again
        jmp park
)";
    testing::internal::CaptureStderr();
    Parked p(source);
    ASSERT_FALSE(p.s->ended()) << p.s->failure();
    std::string told = testing::internal::GetCapturedStderr();
    // Each pass left 7 bytes: 7Fh's AL and its carry kept, 5Ch's error, 69h's, 44FFh's error.
    for (int pass = 0; pass < 2; ++pass) {
        uint16_t at = uint16_t(pass * 7);
        EXPECT_EQ(p.byte(at), 0) << pass;
        EXPECT_EQ(p.byte(at + 1), 0xFF) << pass;
        EXPECT_EQ(p.byte(at + 2) | p.byte(at + 3) << 8, dosError::invalidFunction) << pass;
        EXPECT_EQ(p.byte(at + 4), dosError::invalidFunction) << pass;
        EXPECT_EQ(p.byte(at + 5) | p.byte(at + 6) << 8, dosError::invalidFunction) << pass;
    }
    auto count = [&](const std::string& what) {
        std::size_t n = 0;
        for (std::size_t at = told.find(what); at != std::string::npos; at = told.find(what, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count("AH=7Fh"), 1u) << told;
    EXPECT_EQ(count("AH=5Ch"), 1u) << told;
    EXPECT_EQ(count("AH=69h AL=02h"), 1u) << told;
    EXPECT_EQ(count("AH=44h AL=FFh"), 1u) << told;
    EXPECT_EQ(count("\n"), 4u) << told;
}

// 65h: the general country information as DOS 5 lays it out (no more than
// the buffer holds), the country's upper-casing of a character, a counted
// string and a zero-ended one, and its yes and no.
TEST(dos_system, extendedCountryInformationAndUpperCase) {
    const char* source = R"(
        mov di, 0F000h
        mov al, 0EEh
        mov cx, 100h
        rep stosb
        mov di, 0F000h
        mov cx, 64
        mov ax, 6501h
        mov bx, 0FFFFh
        mov dx, 0FFFFh
        int 21h
        mov [0F000h+40h], cx
        mov di, 0F000h+50h
        mov cx, 10
        mov ax, 6501h
        int 21h
        mov [0F000h+42h], cx
        mov ax, 6520h
        mov dl, 'q'
        int 21h
        mov [0F000h+44h], dl
        mov dx, counted
        mov cx, 3
        mov ax, 6521h
        int 21h
        mov dx, zero
        mov ax, 6522h
        int 21h
        mov di, 0F000h+70h
        mov si, counted
        mov cx, 10
        rep movsb
        mov bx, 0F000h+46h
        mov si, answers
yesno:  lodsb
        or al, al
        jz done
        mov dl, al
        mov ax, 6523h
        int 21h
        mov [bx], al
        inc bx
        jmp yesno
done:   jmp park
counted: db 'abcd'
zero:   db 'ef1', 0, 'gh'
answers: db 'yNx', 0
)";
    Parked p(source);
    ASSERT_FALSE(p.s->ended()) << p.s->failure();
    EXPECT_EQ(p.byte(0), 1) << "the information's ID";
    EXPECT_EQ(p.byte(1) | p.byte(2) << 8, 0x26) << "its length";
    EXPECT_EQ(p.byte(3) | p.byte(4) << 8, 1) << "the United States";
    EXPECT_EQ(p.byte(5) | p.byte(6) << 8, 437);
    EXPECT_EQ(p.byte(7 + 2), '$');
    EXPECT_EQ(p.byte(7 + 0x0D), ':');
    EXPECT_EQ(p.byte(7 + 0x22), 0xEE) << "41 bytes, no more";
    EXPECT_EQ(p.byte(0x40) | p.byte(0x41) << 8, 41);
    EXPECT_EQ(p.byte(0x42) | p.byte(0x43) << 8, 10);
    EXPECT_EQ(p.byte(0x50 + 9), '$');
    EXPECT_EQ(p.byte(0x50 + 10), 0xEE) << "the buffer's ten";
    EXPECT_EQ(p.byte(0x44), 'Q');
    EXPECT_EQ(p.bytes(0x70, 10), std::string("ABCdEF1\0gh", 10));
    EXPECT_EQ(p.bytes(0x46, 3), std::string("\x01\x00\x02", 3));
}

// 65h AL 02h, 04h, 05h, 06h: an ID and a far pointer into DOS's own memory,
// to a table with its length first, as DOS 5 gives them; 38h's case-map
// routine, called far, upper-cases what lies past 7Fh through the same
// table, as 6520h does.
TEST(dos_system, theCountrysTablesLieInDosMemory) {
    const char* source = R"(
        push ds
        pop es
        mov di, 0F000h
        mov si, functions
.next:  lodsb
        or al, al
        jz .map
        mov ah, 65h
        mov cx, 5
        int 21h
        mov [di+5], cx
        add di, 8
        jmp .next
.map:   mov dx, country
        mov ax, 3800h
        int 21h
        mov al, 84h             ; a small a with two dots
        call far [country+12h]
        mov [0F040h], al
        mov al, 'a'             ; the routine leaves the first half alone
        call far [country+12h]
        mov [0F041h], al
        mov al, 0E1h            ; a sharp s has no capital
        call far [country+12h]
        mov [0F042h], al
        mov ax, 6520h
        mov dl, 81h
        int 21h
        mov [0F043h], dl
        jmp park
functions: db 02h, 04h, 05h, 06h, 0
country:   times 34 db 0
)";
    Parked p(source);
    ASSERT_FALSE(p.s->ended()) << p.s->failure();
    Machine& m = p.s->machine();
    struct Case {
        uint8_t id;
        uint16_t length;
        uint8_t at, value;   // one entry of the table, after its length word
    } cases[] = {
        {0x02, 128, 0x81 - 0x80, 0x9A},   // a small u with two dots: its capital
        {0x04, 128, 0x82 - 0x80, 'E'},    // a small e with an acute: the plain capital
        {0x05, 0x16, 8, '.'},             // the first of the characters that end a name
        {0x06, 256, 'a', 'A'},            // a small letter sorts with its capital
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        uint16_t at = uint16_t(i * 8);
        EXPECT_EQ(p.byte(at), c.id) << int(c.id);
        FarPtr table{uint16_t(p.byte(at + 3) | p.byte(at + 4) << 8), uint16_t(p.byte(at + 1) | p.byte(at + 2) << 8)};
        EXPECT_LT(table.segment, kFirstMcbSegment) << int(c.id) << ": DOS's memory, below the arena";
        EXPECT_EQ(m.read16(table.linear()), c.length) << int(c.id);
        EXPECT_EQ(m.read8(table.linear() + 2 + c.at), c.value) << int(c.id);
        EXPECT_EQ(p.byte(at + 5), 5) << int(c.id) << ": CX the bytes written";
    }
    EXPECT_EQ(p.byte(0x40), 0x8E);
    EXPECT_EQ(p.byte(0x41), 'a');
    EXPECT_EQ(p.byte(0x42), 0xE1);
    EXPECT_EQ(p.byte(0x43), 0x9A);
}

// 32h and 1Fh: a drive's parameter block with the figures 36h gives, for
// any mapped drive; AL FFh for a letter that is not mapped. The list of
// lists leads to the blocks of the mapped drives, chained.
TEST(dos_system, driveParameterBlocksFollowTheFreeSpace) {
    const char* source = R"(
        mov ah, 36h
        mov dl, 3
        int 21h
        mov [0F000h], ax
        mov [0F002h], bx
        mov [0F004h], dx
        mov ah, 32h
        mov dl, 3               ; C:
        int 21h
        mov [cs:0F006h], al
        mov si, bx              ; DS:SI the block
        push cs
        pop es
        mov di, 0F010h
        mov cx, 21h
        rep movsb
        push cs
        pop ds
        mov ah, 1Fh             ; the current drive, C:
        int 21h
        mov [cs:0F007h], al
        mov ax, ds
        push cs
        pop ds
        mov [0F008h], bx
        mov [0F00Ah], ax
        mov ah, 32h
        mov dl, 17              ; Q:
        int 21h
        mov [0F00Ch], al
        jmp park
)";
    Parked p(source);
    ASSERT_FALSE(p.s->ended()) << p.s->failure();
    Machine& m = p.s->machine();
    EXPECT_EQ(p.byte(6), 0) << "32h for C:";
    EXPECT_EQ(p.byte(7), 0) << "1Fh";
    EXPECT_EQ(p.byte(0x0C), 0xFF) << "32h for Q:";
    uint16_t block = 0x10;
    EXPECT_EQ(p.byte(block + 0x00), 2) << "the drive";
    EXPECT_EQ(p.byte(block + 0x02) | p.byte(block + 0x03) << 8, 512) << "bytes a sector";
    EXPECT_EQ(p.byte(block + 0x04) + 1, p.word(0)) << "sectors a cluster";
    EXPECT_EQ(1 << p.byte(block + 0x05), p.word(0)) << "the cluster shift";
    EXPECT_EQ((p.byte(block + 0x0D) | p.byte(block + 0x0E) << 8) - 1, p.word(2)) << "the clusters";
    EXPECT_EQ(p.byte(block + 0x17), 0xF8) << "a fixed disk";
    // Other programs on the host may write between the two calls.
    EXPECT_NEAR(double(p.byte(block + 0x1F) | p.byte(block + 0x20) << 8), double(p.word(1)), 64.0);
    FarPtr viaF{p.word(5), p.word(4)};
    EXPECT_LT(viaF.segment, kFirstMcbSegment);
    EXPECT_EQ(m.read8(viaF.linear()), 2) << "1Fh gives C:'s block";

    // The chain from the list of lists: the mapped drives in order, C: among them.
    FarPtr list{kDosDataSegment, 0x20};
    FarPtr at{m.read16(list.linear() + 2), m.read16(list.linear())};
    std::vector<int> drives;
    while (!(at == FarPtr{0xFFFF, 0xFFFF}) && drives.size() < 26) {
        drives.push_back(m.read8(at.linear()));
        at = {m.read16(at.linear() + 0x1B), m.read16(at.linear() + 0x19)};
    }
    EXPECT_TRUE(std::is_sorted(drives.begin(), drives.end()));
    EXPECT_NE(std::find(drives.begin(), drives.end(), 2), drives.end());
    EXPECT_EQ(drives.size(), std::size_t(m.read8(list.linear() + 0x20))) << "one for each drive there is";
}
