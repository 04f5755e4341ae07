// MZ executables: the header arithmetic and relocation on bytes, then .EXE
// files of our own assembled with NASM and run on the x86 core as exec runs
// them (relocations past 64 KiB, a stack segment of their own, the block
// the header asks for, loading high), overlays of 4B03h, the environment
// a parent hands its child, and the command interpreter's and the runner's
// search for .COM, .EXE and .BAT.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/dos_services.h"
#include "platform/exe_image.h"
#include "platform/little_endian.h"
#include "tests/platform/guest_support.h"

namespace {

// A header of the fields a test sets, in a file of fileBytes bytes.
std::vector<uint8_t> header(uint16_t pages, uint16_t lastPage, uint16_t headerParagraphs, uint16_t relocations,
                            uint16_t tableAt, std::size_t fileBytes) {
    std::vector<uint8_t> f(fileBytes, 0);
    f[0] = 'M';
    f[1] = 'Z';
    put16(&f[mzHeader::lastPageBytes], lastPage);
    put16(&f[mzHeader::pages], pages);
    put16(&f[mzHeader::relocationCount], relocations);
    put16(&f[mzHeader::headerParagraphs], headerParagraphs);
    put16(&f[mzHeader::relocationTable], tableAt);
    return f;
}

// Prints AX as four hexadecimal digits; CX and DX are used.
constexpr const char* PRINT_HEX = R"(
hex:    push ax
        mov cx, 4
.digit: rol ax, 4
        push ax
        and al, 0Fh
        add al, '0'
        cmp al, '9'
        jbe .put
        add al, 7
.put:   mov dl, al
        mov ah, 02h
        int 21h
        pop ax
        loop .digit
        mov dl, ' '
        mov ah, 02h
        int 21h
        pop ax
        ret
)";

std::string hex4(unsigned v) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X ", v & 0xFFFF);
    return text;
}

uint32_t moduleParagraphsOf(const std::string& exePath) {
    std::vector<uint8_t> f = readHostFile(exePath);
    uint32_t headerBytes = uint32_t(get16(&f[mzHeader::headerParagraphs])) * 16;
    return uint32_t((f.size() - headerBytes + 15) / 16);
}

}  // namespace

// ---------------------------------------------------------------- the header

TEST(exe_image, theModuleIsThePagesLessTheHeaderAndTheUnusedTail) {
    struct Case {
        const char* name;
        uint16_t pages, lastPage;
        uint32_t moduleBytes;
    };
    const Case cases[] = {
        {"last page partly used", 3, 100, 2 * 512 + 100 - 32},
        {"last page count 0: all of it", 3, 0, 3 * 512 - 32},
        // Some linkers write a count of a whole page or more; DOS takes the page whole.
        {"last page count of 512", 3, 512, 3 * 512 - 32},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> f = header(c.pages, c.lastPage, 2, 0, 0x1C, c.pages * 512);
        ExeHeader h;
        ASSERT_EQ(parseExeHeader(f, f.size(), h), ExeParse::ok) << c.name;
        EXPECT_EQ(h.moduleOffset, 32u) << c.name;
        EXPECT_EQ(h.moduleBytes, c.moduleBytes) << c.name;
    }
}

TEST(exe_image, aHeaderThatPointsOutsideItsFileIsDamaged) {
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        ExeParse expected;
        uint32_t moduleBytes;
    };
    std::vector<uint8_t> zm = header(1, 100, 2, 0, 0x1C, 100);
    zm[0] = 'Z';
    zm[1] = 'M';
    const Case cases[] = {
        {"no signature: a .COM image", {0xB4, 0x4C, 0xCD, 0x21}, ExeParse::notExe, 0},
        {"ZM is an MZ file too", zm, ExeParse::ok, 100 - 32},
        {"shorter than its fixed header", {'M', 'Z', 1, 0}, ExeParse::damaged, 0},
        {"header past the module's end", header(1, 100, 20, 0, 0x1C, 100), ExeParse::damaged, 0},
        {"relocation table past the file", header(1, 100, 2, 10, 0x50, 100), ExeParse::damaged, 0},
        // A table of no entries may point anywhere; a header of no
        // paragraphs makes the whole file the module.
        {"empty table anywhere, no header", header(1, 100, 0, 0, 0x6548, 100), ExeParse::ok, 100},
        // The pages claim more than the file has: DOS loads what is there.
        {"module cut to the file", header(10, 0, 2, 0, 0x1C, 600), ExeParse::ok, 600 - 32},
    };
    for (const Case& c : cases) {
        ExeHeader h;
        ASSERT_EQ(parseExeHeader(c.file, c.file.size(), h), c.expected) << c.name;
        if (c.expected == ExeParse::ok) {
            EXPECT_EQ(h.moduleBytes, c.moduleBytes) << c.name;
        }
    }
}

TEST(exe_image, relocationReachesPast64KiBAndPassesOverWordsOutsideTheModule) {
    constexpr uint32_t MODULE_BYTES = 0x12000;
    std::vector<uint8_t> f = header(1, 0, 2, 3, 0x1C, 0x1C + 3 * 4);
    const uint16_t entries[3][2] = {
        {0x0004, 0x1100},   // offset, segment: module byte 11004h
        {0x0003, 0x0000},   // byte 3
        {0x0FFF, 0x1100},   // 11FFFh: its high byte would lie past the module
    };
    for (int i = 0; i < 3; ++i) {
        put16(&f[0x1C + i * 4], entries[i][0]);
        put16(&f[0x1C + i * 4 + 2], entries[i][1]);
    }
    ExeHeader h;
    ASSERT_EQ(parseExeHeader(f, f.size(), h), ExeParse::ok);
    std::vector<uint8_t> module(MODULE_BYTES, 0);
    put16(&module[0x11004], 0x0123);
    put16(&module[0x3], 0xFFFF);
    module[0x11FFF] = 0x77;
    EXPECT_EQ(relocateModule(module, f, h, 0x2000), 2u);
    EXPECT_EQ(get16(&module[0x11004]), 0x2123);
    EXPECT_EQ(get16(&module[0x3]), 0x1FFF);   // the sum wraps in 16 bits, as on DOS
    EXPECT_EQ(module[0x11FFF], 0x77);
}

// ---------------------------------------------------------------- running .EXE files

// Code and data on both sides of 64 KiB, reached through relocated
// segments, and a stack segment of its own past the module: it prints
// "near", then from the far side "far", its SS and CS less the prefix's
// segment and the SP it started with.
TEST(exe_loader, relocatedSegmentsPast64KiBAndItsOwnStack) {
    GuestRun g;
    ExeLayout layout;
    layout.relocations = "reloc near_site\nreloc far_site\n";
    layout.stackPointer = "0F0h";
    std::string module = R"(
start:  mov bp, sp
        mov ax, (near_data - module) >> 4
near_site equ $ - 2
        mov ds, ax
        mov dx, near_msg - near_data
        mov ah, 09h
        int 21h
        jmp (far_code - module) >> 4 : 0
far_site equ $ - 2
        align 16, db 0
near_data:
near_msg: db 'near $'
        times 11000h - ($ - module) db 0
far_code:
        mov ax, cs
        mov ds, ax
        mov dx, far_msg - far_code
        mov ah, 09h
        int 21h
        mov bx, es
        mov ax, ss
        sub ax, bx
        call hex
        mov ax, cs
        sub ax, bx
        call hex
        mov ax, bp
        call hex
        mov ax, 4C2Ah
        int 21h
)" + std::string(PRINT_HEX) + R"(
far_msg: db 'far $'
)";
    assembleNasm(g.drive, "PROG.EXE", exeSource(module, layout));
    Session& s = g.start("PROG.EXE");
    ASSERT_TRUE(s.ended()) << s.failure();
    uint32_t paragraphs = moduleParagraphsOf(g.drive.file("PROG.EXE"));
    ASSERT_GT(paragraphs, 0x1100u);
    EXPECT_EQ(s.consoleOutput(), "near far " + hex4(0x10 + paragraphs) + hex4(0x10 + 0x1100) + hex4(0xF0));
    EXPECT_EQ(s.exitCode(), 0x2A);
}

// The block the program gets, as PSP:0002h shows it: the module and the
// header's maximum past it when memory has that, everything when the
// maximum is FFFFh; loaded high, the module ends where the block does.
TEST(exe_loader, theBlockIsWhatTheHeaderAsks) {
    struct Case {
        const char* name;
        const char* minExtra;
        const char* maxExtra;
        bool high;        // the module lies at the block's top
        bool wholeBlock;  // the block is all the memory there was
    };
    const Case cases[] = {
        {"maximum of 40h", "10h", "40h", false, false},
        {"maximum of FFFFh", "10h", "0FFFFh", false, true},
        {"minimum and maximum 0: loaded high", "0", "0", true, true},
    };
    for (const Case& c : cases) {
        GuestRun g;
        ExeLayout layout;
        layout.minExtra = c.minExtra;
        layout.maxExtra = c.maxExtra;
        // Loaded high, the stack sits in the module itself.
        if (c.high) layout.stackSegment = "0";
        if (c.high) layout.stackPointer = "module_end - module";
        std::string module = R"(
start:  mov ax, cs
        mov bx, es
        sub ax, bx
        call hex
        mov ax, [es:2]
        sub ax, bx
        call hex
        mov ax, 4C00h
        int 21h
)" + std::string(PRINT_HEX) + "        times 64 db 0\n";
        assembleNasm(g.drive, "PROG.EXE", exeSource(module, layout));
        Session& s = g.start("PROG.EXE");
        ASSERT_TRUE(s.ended()) << c.name << ": " << s.failure();
        uint32_t paragraphs = moduleParagraphsOf(g.drive.file("PROG.EXE"));
        std::string out = s.consoleOutput();
        ASSERT_EQ(out.size(), 10u) << c.name << ": " << out;
        unsigned codeAt = std::stoul(out.substr(0, 4), nullptr, 16);
        unsigned block = std::stoul(out.substr(5, 4), nullptr, 16);
        if (c.high) {
            EXPECT_EQ(codeAt + paragraphs, block) << c.name;
        } else {
            EXPECT_EQ(codeAt, 0x10u) << c.name;
        }
        if (c.wholeBlock) {
            EXPECT_GT(block, 0x8000u) << c.name;
        } else {
            EXPECT_EQ(block, 0x10 + paragraphs + 0x40) << c.name;
        }
    }
}

TEST(exe_loader, programsThatCannotLoadAreRefusedWithDosErrors) {
    enum class Damage : uint8_t { none, headerPastFile, tablePastFile };
    struct Case {
        const char* name;
        const char* minExtra;
        Damage damage;
        const char* message;    // what the interpreter that starts it says, as DOS's does
    };
    const Case cases[] = {
        {"minimum beyond memory", "0A000h", Damage::none, "Program too big to fit in memory\r\n"},
        {"header past the file", "20h", Damage::headerPastFile, "Error in EXE file\r\n"},
        {"relocation table past the file", "20h", Damage::tablePastFile, "Error in EXE file\r\n"},
    };
    for (const Case& c : cases) {
        GuestRun g;
        ExeLayout layout;
        layout.minExtra = c.minExtra;
        assembleNasm(g.drive, "PROG.EXE", exeSource("start: mov ax, 4C00h\nint 21h\n", layout));
        std::vector<uint8_t> f = readHostFile(g.drive.file("PROG.EXE"));
        if (c.damage == Damage::headerPastFile) put16(&f[mzHeader::headerParagraphs], 0x100);
        if (c.damage == Damage::tablePastFile) {
            put16(&f[mzHeader::relocationCount], 4);
            put16(&f[mzHeader::relocationTable], uint16_t(f.size() - 4));
        }
        writeHostFile(g.drive.file("PROG.EXE"), f);
        Session& s = g.start("PROG.EXE");
        ASSERT_TRUE(s.ended()) << c.name;
        EXPECT_EQ(s.consoleOutput(), c.message) << c.name;
        EXPECT_EQ(s.exitCode(), 1) << c.name;
    }
}

// A file that is no program at all, run by its whole name, is no command
// to the interpreter: not an .EXE in error.
TEST(exe_loader, aFileThatIsNoProgramIsABadCommand) {
    GuestRun g;
    writeHostFile(g.drive.file("NOTES.SH"), "#!/bin/sh\necho no run bit\n");
    Session& s = g.start("NOTES.SH");
    ASSERT_TRUE(s.ended());
    EXPECT_EQ(s.consoleOutput(), "Bad command or file name\r\n");
}

// The file's bytes decide, not its name: a .COM file with an MZ header is
// loaded as an .EXE, as DOS loads it.
TEST(exe_loader, aComNamedFileWithAnMzHeaderRunsAsAnExe) {
    GuestRun g;
    ExeLayout layout;
    layout.relocations = "reloc site\n";
    std::string module = R"(
start:  mov ax, (data - module) >> 4
site equ $ - 2
        mov ds, ax
        mov dx, msg - data
        mov ah, 09h
        int 21h
        mov ax, 4C07h
        int 21h
        align 16, db 0
data:
msg:    db 'relocated$'
)";
    assembleNasm(g.drive, "PROG.COM", exeSource(module, layout));
    Session& s = g.start("PROG.COM");
    ASSERT_TRUE(s.ended()) << s.failure();
    EXPECT_EQ(s.consoleOutput(), "relocated");
    EXPECT_EQ(s.exitCode(), 7);
}

// A program starts with AX telling it whether the drives its first two
// parameters name exist: AL for the first, AH for the second, FFh for one
// there is not. Both kinds of image start so.
TEST(exe_loader, axAtTheStartSaysWhetherTheParametersDrivesExist) {
    // Ends with AL + AH, so FFh + FFh shows as FEh and one bad drive as FFh.
    constexpr const char* SUM_OF_AX = R"(
        add al, ah
        mov ah, 4Ch
        int 21h
)";
    struct Case {
        const char* tail;
        int code;
    };
    const Case cases[] = {{"", 0}, {" C:ONE", 0}, {" Q:ONE", 0xFF}, {" C:ONE Q:TWO", 0xFF}, {" Q:ONE R:TWO", 0xFE}};
    for (bool exe : {false, true}) {
        for (const Case& c : cases) {
            GuestRun g;
            if (exe) assembleNasm(g.drive, "PROG.EXE", exeSource(std::string("start:\n") + SUM_OF_AX));
            else assembleCom(g.drive, "PROG.EXE", SUM_OF_AX);
            Session& s = g.start("PROG.EXE", c.tail);
            ASSERT_TRUE(s.ended()) << s.failure();
            EXPECT_EQ(s.exitCode(), c.code) << (exe ? ".EXE" : ".COM") << " with" << c.tail;
        }
    }
}

// ---------------------------------------------------------------- overlays

// A .COM program takes a block, loads the overlay into it with 4B03h and
// the block's segment as relocation factor, and calls it far: an .EXE's
// module relocated, or a plain file's bytes as they are.
TEST(exe_loader, overlaysLoadIntoTheCallersMemoryRelocated) {
    const char* loader = R"(
        mov bx, 1000h
        mov ah, 4Ah
        int 21h
        mov bx, 100h
        mov ah, 48h
        int 21h
        jc bad
        mov [block], ax
        mov [block+2], ax
        mov [entry+2], ax
        push cs
        pop es
        mov bx, block
        mov dx, name
        mov ax, 4B03h
        int 21h
        jc bad
        call far [entry]
        push cs
        pop ds
        mov dx, back
        mov ah, 09h
        int 21h
        mov ax, 4C00h
        int 21h
bad:    mov ah, 4Ch
        int 21h
name:   db 'OVL.BIN', 0
block:  dw 0, 0
entry:  dw 0, 0
back:   db ' back$'
)";
    const std::string exeOverlay = R"(
start:  mov ax, (data - module) >> 4
site equ $ - 2
        mov ds, ax
        mov dx, msg - data
        mov ah, 09h
        int 21h
        retf
        align 16, db 0
data:
msg:    db 'overlay$'
)";
    // The same, as a plain image: it finds its data from CS.
    const std::string plainOverlay = R"(
        bits 16
        push cs
        pop ds
        mov dx, msg
        mov ah, 09h
        int 21h
        retf
msg:    db 'plain$'
)";
    ExeLayout layout;
    layout.relocations = "reloc site\n";
    struct Case {
        const char* name;
        std::string source;
        const char* console;
    };
    const Case cases[] = {
        {"an .EXE overlay", exeSource(exeOverlay, layout), "overlay back"},
        {"a plain overlay", plainOverlay, "plain back"},
    };
    for (const Case& c : cases) {
        GuestRun g;
        assembleCom(g.drive, "PROG.COM", loader);
        assembleNasm(g.drive, "OVL.BIN", c.source);
        Session& s = g.start("PROG.COM");
        ASSERT_TRUE(s.ended()) << c.name << ": " << s.failure();
        EXPECT_EQ(s.consoleOutput(), c.console) << c.name;
        EXPECT_EQ(s.exitCode(), 0) << c.name;
    }
}

// ---------------------------------------------------------------- a parent's exec

// The parent hands the .EXE child an environment of its own in the
// parameter block; the child prints its first string and its own name
// from the block DOS built, and ends with a code the parent reads.
TEST(exe_loader, aGuestRunsAnExeChildWithTheEnvironmentItGives) {
    const char* parent = R"(
        mov bx, 1000h
        mov ah, 4Ah
        int 21h
        mov ax, cs
        mov [block+4], ax
        mov [block+8], ax
        mov [block+12], ax
        mov bx, environment
        shr bx, 4
        add ax, bx
        mov [block], ax
        mov dx, name
        mov bx, block
        mov ax, 4B00h
        int 21h
        jc failed
        mov ah, 4Dh
        int 21h
        mov ah, 4Ch
        int 21h
failed: mov ax, 4C63h
        int 21h
name:   db 'CHILD.EXE', 0
block:  dw 0, tail, 0, 5Ch, 0, 6Ch, 0
tail:   db 0, 13
        align 16, db 0
environment:
        db 'FOO=BAR', 0, 0
)";
    const std::string child = R"(
start:  mov ds, [es:2Ch]
        xor si, si
        call print
        mov dl, ' '
        mov ah, 02h
        int 21h
.next:  lodsb
        or al, al
        jz .end
.rest:  lodsb
        or al, al
        jnz .rest
        jmp .next
.end:   add si, 2
        call print
        mov ax, 4C11h
        int 21h
print:  lodsb
        or al, al
        jz .done
        mov dl, al
        mov ah, 02h
        int 21h
        jmp print
.done:  ret
)";
    GuestRun g;
    assembleCom(g.drive, "PROG.COM", parent);
    assembleNasm(g.drive, "CHILD.EXE", exeSource(child));
    Session& s = g.start("PROG.COM");
    ASSERT_TRUE(s.ended()) << s.failure();
    EXPECT_EQ(s.consoleOutput(), "FOO=BAR C:\\CHILD.EXE");
    EXPECT_EQ(s.exitCode(), 0x11);
}

// ---------------------------------------------------------------- finding programs

// A name without extension: each folder (the current one, then PATH's) is
// tried with .COM, .EXE and .BAT in that order before the next folder.
TEST(exe_loader, theInterpreterTriesComExeBatInEachFolder) {
    struct Case {
        const char* name;
        std::vector<std::string> here;   // PROG.* in C:\ (the current folder)
        std::vector<std::string> bin;    // PROG.* in C:\BIN, on PATH
        const char* says;
    };
    const Case cases[] = {
        {"all three", {"COM", "EXE", "BAT"}, {}, "com"},
        {".EXE before .BAT", {"EXE", "BAT"}, {}, "exe"},
        {"a batch file alone", {"BAT"}, {}, "bat"},
        {"the current folder before PATH", {"BAT"}, {"COM"}, "bat"},
        {"PATH when the folder has none", {}, {"EXE"}, "exe"},
    };
    for (const Case& c : cases) {
        GuestRun g;
        std::filesystem::create_directory(g.drive.file("BIN"));
        auto put = [&](const std::string& folder, const std::string& ext) {
            std::string word = ext == "COM" ? "com" : ext == "EXE" ? "exe" : "bat";
            std::string file = folder + "PROG." + ext;
            if (ext == "BAT") {
                writeHostFile(g.drive.file(file), "@ECHO " + word + "\r\n");
            } else if (ext == "COM") {
                assembleCom(g.drive, file, "mov dx, m\nmov ah, 9\nint 21h\nret\nm: db 'com$'\n");
            } else {
                assembleNasm(g.drive, file, exeSource("start: push cs\npop ds\nmov dx, m\nmov ah, 9\nint 21h\n"
                                                      "mov ax, 4C00h\nint 21h\nm: db 'exe$'\n"));
            }
        };
        for (const std::string& ext : c.here) put("", ext);
        for (const std::string& ext : c.bin) put("BIN/", ext);
        Session& s = g.start("COMMAND.COM");
        g.user->type("PATH C:\\BIN;Z:\\");
        g.user->key("Enter");
        g.user->type("PROG");
        g.user->key("Enter");
        std::string screen = g.user->screenText();
        std::string after = screen.substr(screen.rfind("C:\\>PROG"));
        EXPECT_EQ(after.substr(after.find('\n') + 1, 3), c.says) << c.name << "\n" << screen;
        (void)s;
    }
}

// The runner starts an .EXE as it starts a .COM, where it used to answer
// "Couldn't Shell!".
TEST(exe_loader, theRunnerStartsAnExe) {
    GuestRun g;
    std::filesystem::copy_file(std::string(ZB_BINARY_DIR) + "/RES.COM", g.drive.file("RES.COM"));
    std::filesystem::create_directory(g.drive.file("GAMES"));
    assembleNasm(g.drive, "GAMES/PLAY.EXE",
                 exeSource("start: push cs\npop ds\nmov dx, m\nmov ah, 9\nint 21h\nmov ax, 4C00h\nint 21h\n"
                           "m: db 'played$'\n"));
    Session& s = g.start("RES.COM", " C:\\GAMES\\PLAY.EXE");
    ASSERT_TRUE(s.ended()) << s.failure();
    EXPECT_NE(s.consoleOutput().find("played"), std::string::npos) << s.consoleOutput();
    EXPECT_EQ(s.consoleOutput().find("Couldn't Shell!"), std::string::npos) << s.consoleOutput();
}

// 4B01h loads without running, as a debugger asks: the parameter block
// gets the child's SS:SP and CS:IP, its image is there, the word at SS:SP
// is the AX it would start with (AH FFh: its second FCB names no drive),
// and its prefix, whose parent is the caller, is the current one.
TEST(exe_loader, loadWithoutRunningFillsTheBlockAndMakesTheChildCurrent) {
    const char* parent = R"(
        mov bx, 1000h           ; room for the child
        mov ah, 4Ah
        int 21h
        mov ah, 62h
        int 21h
        mov [0F000h], bx
        mov [block+4], cs
        mov [block+8], cs
        mov [block+12], cs
        mov dx, child
        mov bx, block
        mov ax, 4B01h
        int 21h
        sbb cx, cx
        mov [0F000h+2], cx      ; 0: no carry
        mov ah, 62h
        int 21h
        mov [0F000h+4], bx      ; the child's prefix
        mov si, block+0Eh
        mov di, 0F000h+6
        mov cx, 4
        rep movsw               ; SP, SS, IP, CS at 6..0Dh
        push ds
        lds si, [block+0Eh]
        lodsw                   ; the word at SS:SP
        pop ds
        mov [0F000h+0Eh], ax
        push ds
        lds si, [block+12h]
        lodsw                   ; the image's first bytes at CS:IP
        pop ds
        mov [0F000h+10h], ax
        mov es, [0F000h+4]
        mov ax, [es:16h]
        mov [0F000h+12h], ax    ; the child's parent
        mov bx, [0F000h]
        mov ah, 50h             ; the caller runs on as itself
        int 21h
        xor ah, ah
        int 16h
        mov ax, 4C00h
        int 21h
block:  dw 0, tail, 0, fcbA, 0, fcbB, 0
        times 8 db 0
tail:   db 2, ' x', 13
fcbA:   db 0, 'X          '
        times 4 db 0
fcbB:   db 17, 'Y          '
        times 4 db 0
child:  db 'CHILD.'
extension: db 'COM', 0
)";
    struct Case {
        const char* name;
        const char* extension;
    } cases[] = {{"a .COM image", "COM"}, {"an .EXE", "EXE"}};
    for (const Case& c : cases) {
        GuestRun g;
        std::string source = parent;
        source.replace(source.find("'COM', 0"), 3, std::string("'") + c.extension);
        assembleCom(g.drive, "PROG.COM", source);
        bool exe = std::string(c.extension) == "EXE";
        if (exe) {
            ExeLayout layout;
            layout.stackPointer = "200h";
            assembleNasm(g.drive, "CHILD.EXE", exeSource("nop\nstart: mov ax, 4C07h\nint 21h\n", layout));
        } else {
            assembleCom(g.drive, "CHILD.COM", "mov ax, 4C07h\nint 21h\n");
        }
        Session& s = g.start("PROG.COM");
        ASSERT_FALSE(s.ended()) << c.name << " " << s.failure();
        Machine& m = s.machine();
        auto word = [&](uint16_t at) { return m.read16(linearAddress(m.dos.currentPsp, uint16_t(0xF000 + at))); };
        uint16_t self = word(0), child = word(4);
        EXPECT_EQ(word(2), 0) << c.name;
        EXPECT_NE(child, self) << c.name;
        EXPECT_EQ(word(0x12), self) << c.name;
        uint16_t sp = word(6), ss = word(8), ip = word(0x0A), cs = word(0x0C);
        if (exe) {
            EXPECT_EQ(cs, child + 0x10) << c.name;
            EXPECT_EQ(ip, 1) << c.name;
            EXPECT_EQ(sp, 0x200 - 2) << c.name;
            EXPECT_GT(ss, cs) << c.name;
        } else {
            EXPECT_EQ(cs, child) << c.name;
            EXPECT_EQ(ip, 0x100) << c.name;
            EXPECT_EQ(ss, child) << c.name;
            EXPECT_EQ(sp, 0xFFFE - 2) << c.name;
        }
        EXPECT_EQ(word(0x0E), 0xFF00) << c.name;
        EXPECT_EQ(word(0x10), 0x07B8) << c.name << ": mov ax, 4C07h";
        EXPECT_EQ(m.read8(linearAddress(child, 0x80)), 2) << c.name << ": the tail";
    }
}

// A debugger loads a child with 4B01h, points the child's terminate
// address at a label of its own, and starts it on its own stack. However
// the child ends, DOS ends it (its memory and its files freed unless it
// stays resident, its vector 24h back) and the debugger goes on at its label, on the stack
// of its load call, as the current program, with the child's code for 4Dh.
// A debugger that leaves the terminate address as the load set it gets
// control back as a second return of its load call.
TEST(exe_loader, aLoadedChildEndsIntoItsLoadersTerminateAddress) {
    const std::string debugger = R"(
        mov bx, 1000h           ; room for the child
        mov ah, 4Ah
        int 21h
        mov ah, 62h
        int 21h
        mov [self], bx
        mov ah, 48h             ; the largest free block before the load
        mov bx, 0FFFFh
        int 21h
        mov [freeBefore], bx
        mov [block+4], cs
        mov [block+8], cs
        mov [block+12], cs
        mov [loadSp], sp
        mov dx, child
        mov bx, block
        mov ax, 4B01h
        int 21h
        jc failed
        cmp byte [cs:started], 0
        je .first
        push cs                 ; the child ended into the load call's return
        pop ds
        mov dx, again
        mov ah, 09h
        int 21h
        jmp back
.first: mov byte [started], 1
        mov ah, 62h
        int 21h
        mov es, bx              ; the child's prefix
        mov word [es:0Ah], back ; TERMINATE
        mov [es:0Ch], cs        ; TERMINATE
        cli
        mov ss, [block+10h]
        mov sp, [block+0Eh]
        sti
        pop ax                  ; what AX starts with
        push word [cs:block+14h]
        push word [cs:block+12h]
        mov ds, bx
        retf
back:   push cs
        pop ds
        mov ax, sp
        cmp ax, [loadSp]
        mov dx, badStack
        jne say
        mov ax, ss
        mov bx, cs
        cmp ax, bx
        jne say
        mov ah, 62h
        int 21h
        cmp bx, [self]
        mov dx, badPsp
        jne say
        mov ax, 3524h
        int 21h
        cmp bx, 5678h
        mov dx, badVector
        je say
        mov ah, 48h
        mov bx, 0FFFFh
        int 21h
        cmp bx, [freeBefore]
        mov dx, freed
        je .kept
        mov dx, kept
.kept:  mov ah, 09h
        int 21h
        mov ah, 4Dh
        int 21h
        call hex
        mov dx, child           ; the next free handle: the child's unless it stays
        mov ax, 3D00h
        int 21h
        call hex
        mov ax, 4C2Ah
        int 21h
failed: mov dx, badLoad
say:    mov ah, 09h
        int 21h
        mov ax, 4C01h
        int 21h
)" + std::string(PRINT_HEX) + R"(
self:       dw 0
started:    db 0
freeBefore: dw 0
loadSp:     dw 0
badStack:   db 'wrong stack$'
badPsp:     db 'wrong prefix$'
badVector:  db 'vector 24h kept$'
badLoad:    db 'no load$'
freed:      db 'freed $'
again:      db 'again $'
kept:       db 'kept $'
block:  dw 0, tail, 0, fcb, 0, fcb, 0
        times 8 db 0
tail:   db 0, 13
fcb:    db 0, '           '
        times 4 db 0
child:  db 'CHILD.COM', 0
)";
    const char* childStart = R"(
        mov dx, hello
        mov ah, 09h
        int 21h
        mov ax, 1234h           ; vector 24h its own, as the prefix did not have it
        mov ds, ax
        mov dx, 5678h
        mov ax, 2524h
        int 21h
        push cs
        pop ds
        mov dx, own             ; a file left open
        mov ax, 3D00h
        int 21h
)";
    const std::string breakWait = "mov dx, on\nmov ax, 2523h\nint 21h\nmov ah, 08h\nint 21h\nmov ax, 4C09h\nint 21h\n";
    constexpr uint16_t KEY_CTRL_C = 0x2E03;
    struct Case {
        const char* name;
        std::string ending;
        std::vector<uint16_t> keys;
        const char* console;
        bool setsTerminate = true;   // the debugger points the child's PSP:0Ah at its label
    } cases[] = {
        {"4Ch", "mov ax, 4C05h\nint 21h\n", {}, "child freed 0005 0005 "},
        {"00h", "mov ah, 00h\nint 21h\n", {}, "child freed 0000 0005 "},
        {"INT 20h", "int 20h\n", {}, "child freed 0000 0005 "},
        {"31h stays resident", "mov dx, 20h\nmov ax, 3105h\nint 21h\n", {}, "child kept 0305 0006 "},
        // Its own handler of 23h runs nested in the call it broke into; its
        // 4Ch ends the child all the same.
        {"Ctrl-C, 23h ending it", breakWait + "on: mov ax, 4C07h\nint 21h\n", {KEY_CTRL_C}, "child ^C\r\nfreed 0007 0005 "},
        {"Ctrl-C, 23h returning carry", breakWait + "on: stc\nretf\n", {KEY_CTRL_C}, "child ^C\r\nfreed 0100 0005 "},
        {"4Ch to the load's return", "mov ax, 4C06h\nint 21h\n", {}, "child again freed 0006 0005 ", false},
    };
    for (const Case& c : cases) {
        GuestRun g;
        std::string source = debugger;
        for (std::size_t at; !c.setsTerminate && (at = source.find("; TERMINATE")) != std::string::npos;) {
            std::size_t line = source.rfind('\n', at) + 1;
            source.erase(line, source.find('\n', at) + 1 - line);
        }
        assembleCom(g.drive, "PROG.COM", source);
        assembleCom(g.drive, "CHILD.COM", std::string(childStart) + c.ending + "hello: db 'child $'\nown: db 'CHILD.COM', 0\n");
        Session& s = g.start("PROG.COM");
        for (uint16_t k : c.keys) g.user->keyWord(k);
        ASSERT_TRUE(s.ended()) << c.name << " " << s.failure();
        EXPECT_EQ(s.consoleOutput(), c.console) << c.name;
        EXPECT_EQ(s.exitCode(), 0x2A) << c.name;
    }
}

namespace {

// Loads CHILD.EXE with 4B01h and keeps at DS:F000h the carry, AX, and the
// child's CS:IP; then waits for a key.
constexpr const char* LOAD_CHILD = R"(
        mov bx, 1000h
        mov ah, 4Ah
        int 21h
        mov [block+4], cs
        mov dx, child
        mov bx, block
        mov ax, 4B01h
        int 21h
        sbb cx, cx
        mov [0F000h], cx
        mov [0F002h], ax
        mov ax, [block+12h]
        mov [0F004h], ax
        mov ax, [block+14h]
        mov [0F006h], ax
        xor ah, ah
        int 16h
        mov ax, 4C00h
        int 21h
block:  dw 0, tail, 0, 0FFFFh, 0FFFFh, 0FFFFh, 0FFFFh
        times 8 db 0
tail:   db 0, 13
child:  db 'CHILD.EXE', 0
)";

}  // namespace

// Files a damaged download or an interrupted copy leaves: each loads as
// DOS loads it. An empty file has no MZ header, so it is an empty .COM
// image; a header alone is an .EXE with an empty module; a header that
// claims more pages than the file has loads the bytes there are.
TEST(exe_loader, emptyAndCutShortFilesLoad) {
    std::vector<uint8_t> headerOnly = header(1, 32, 2, 0, 0x1C, 32);
    std::vector<uint8_t> cutShort = header(4, 0, 2, 0, 0x1C, 48);
    // Both ask for all memory: a maximum of 0 would load them high.
    put16(&headerOnly[mzHeader::maxExtra], 0xFFFF);
    put16(&cutShort[mzHeader::maxExtra], 0xFFFF);
    cutShort[32] = 0xB8;   // mov ax, 4C07h: the module's first bytes
    cutShort[33] = 0x07;
    cutShort[34] = 0x4C;
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        bool exe;
    };
    const Case cases[] = {
        {"an empty file", {}, false},
        {"a header alone", headerOnly, true},
        {"a header claiming four pages of 48 bytes", cutShort, true},
    };
    for (const Case& c : cases) {
        GuestRun g;
        assembleCom(g.drive, "PROG.COM", LOAD_CHILD);
        writeHostFile(g.drive.file("CHILD.EXE"), c.file);
        Session& s = g.start("PROG.COM");
        ASSERT_FALSE(s.ended()) << c.name << " " << s.failure();
        Machine& m = s.machine();
        ASSERT_EQ(m.dos.loadedRuns.size(), 1u) << c.name << ": the child is loaded";
        uint16_t child = m.dos.loadedRuns.back().psp;
        auto word = [&](uint16_t psp, uint16_t at) { return m.read16(linearAddress(psp, at)); };
        uint16_t self = word(child, psp::parentPsp);
        EXPECT_EQ(word(self, 0xF000), 0) << c.name << ": carry";
        uint16_t ip = word(self, 0xF004), cs = word(self, 0xF006);
        EXPECT_EQ(cs, c.exe ? child + 0x10 : child) << c.name;
        EXPECT_EQ(ip, c.exe ? 0 : 0x100) << c.name;
        if (c.file.size() > 32) {
            EXPECT_EQ(m.read16(linearAddress(cs, ip)), 0x07B8) << c.name;
        }
    }
}
