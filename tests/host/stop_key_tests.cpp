// The session's stop key, End with Ctrl and Alt held, given as a script
// gives it: a guest program that never polls, or that turned interrupts
// off, is ended as DOS ends one after a critical error's Abort, its
// parent goes on (after a launch, ZBTMP.BAT goes on to ZB.BAT and the menu
// comes back), the vectors it hooked are back and the machine runs on; at
// a built-in program the key does nothing and is not kept for later.
// Guests are assembled with NASM into the test's drive.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "assets/page_pointers.h"
#include "command/command_interpreter.h"
#include "data/menu_data.h"
#include "host/headless_driver.h"
#include "host/session.h"
#include "shell/menu.h"
#include "tests/platform/guest_support.h"
#include "tests/test_support.h"
#include "tests/menu_run.h"

namespace {

constexpr const char* STOP_KEY = "Ctrl+Alt+End";

// A guest that says it runs and then never polls, never calls a service
// and never waits: its loop is given.
std::string foreverSource(const std::string& loop) {
    return R"(
        mov ah, 9
        mov dx, said
        int 21h
)" + loop + R"(
said:   db 'looping', 13, 10, '$'
)";
}

struct ForeverLoop {
    const char* what;
    const char* loop;
};

const ForeverLoop FOREVER_LOOPS[] = {
    {"a jump to itself", "        jmp $\n"},
    {"a jump to itself with interrupts off", "        cli\n        jmp $\n"},
};

// Waits for a key, says hello and ends by itself: a stop asked for
// before it ran would end it at its first look for the key.
const char* HELLO_SOURCE = R"(
        mov ah, 8
        int 21h
        mov ah, 9
        mov dx, said
        int 21h
        mov ax, 4C00h
        int 21h
said:   db 'hello from a guest', 13, 10, '$'
)";

// ZB.BAT as an installation has it, writing first what ERRORLEVEL the
// program launched before it left: none (0), some (1..254) or all (255).
const char* ZB_BAT = "@ECHO OFF\r\n"
                     "IF ERRORLEVEL 255 GOTO ALL\r\n"
                     "IF ERRORLEVEL 1 GOTO SOME\r\n"
                     "ECHO none>LEVEL.TXT\r\n"
                     "GOTO MENU\r\n"
                     ":ALL\r\n"
                     "ECHO all>LEVEL.TXT\r\n"
                     "GOTO MENU\r\n"
                     ":SOME\r\n"
                     "ECHO some>LEVEL.TXT\r\n"
                     ":MENU\r\n"
                     "C:\r\n"
                     "CD\\\r\n"
                     "ZBMENU\r\n";

// A menu whose first entry on page 1 starts the program named.
void writeMenu(const TempDir& dir, const char* program) {
    registerMenuProgram();
    registerCommandInterpreter();
    menu_test::writeMenuFile(dir.file("ZBMENU.DAT"), menu_test::menuWithEntry(1, 1, "C:", "\\", program));
    writeHostFile(dir.file("ZB.BAT"), std::string(ZB_BAT));
}

bool fileExists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

uint16_t word(const std::vector<uint8_t>& b, std::size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }
uint32_t far(const std::vector<uint8_t>& b, std::size_t at) { return word(b, at) | uint32_t(word(b, at + 2)) << 16; }

std::string firstLine(const std::string& path) {
    std::vector<uint8_t> bytes = readHostFile(path);
    std::string text(bytes.begin(), bytes.end());
    return text.substr(0, text.find_first_of("\r\n"));
}

void expectMenuOnPageOne(Session& s, const std::string& what) {
    EXPECT_FALSE(s.ended()) << what << ": " << s.failure() << "\n" << s.consoleOutput();
    EXPECT_EQ(s.machine().video.mode, 0x13) << what;
    EXPECT_EQ(s.machine().mouse.shape, PAGE_POINTERS[0]) << what;
}

// The parent: it records the vectors below and the largest block DOS can
// give, runs HOOK.COM, asks 4Dh how it ended, records the same again, and
// writes it all to VECS.BIN: the vectors before (four bytes each), the
// largest block before, the same after, then 4Dh's AX; it ends with 0.
constexpr uint8_t WATCHED_VECTORS[] = {0x08, 0x09, 0x15, 0x16, 0x1C, 0x21, 0x23, 0x24, 0x33};
constexpr std::size_t kWatched = sizeof WATCHED_VECTORS;
constexpr std::size_t kRecordBytes = kWatched * 4 + 2;
const char* PARENT_SOURCE = R"(
        mov ah, 4Ah             ; 64 KiB are enough: the rest is the child's
        mov bx, 1000h
        int 21h
        mov di, before
        call record
        mov [block + 4], cs
        mov [block + 8], cs
        mov [block + 12], cs
        mov [saved_sp], sp
        mov ax, 4B00h
        mov dx, child
        mov bx, block
        int 21h
        mov bx, cs              ; exec may leave nothing of the caller's registers
        mov ds, bx
        mov es, bx
        mov ss, bx
        mov sp, [saved_sp]
        jc failed
        mov ah, 4Dh
        int 21h
        mov [how], ax
        mov di, after
        call record
        mov ah, 3Ch
        xor cx, cx
        mov dx, out_name
        int 21h
        jc failed
        mov bx, ax
        mov ah, 40h
        mov cx, how + 2 - before
        mov dx, before
        int 21h
        mov ah, 3Eh
        int 21h
        mov ax, 4C00h
        int 21h
failed: mov ax, 4C01h
        int 21h

record: mov si, watched
.next:  lodsb
        cmp al, 0FFh
        je .largest
        mov ah, 35h
        int 21h
        mov [di], bx
        mov [di + 2], es
        add di, 4
        jmp .next
.largest:
        push cs
        pop es
        mov ah, 48h
        mov bx, 0FFFFh
        int 21h
        mov [di], bx
        add di, 2
        ret

watched: db 08h, 09h, 15h, 16h, 1Ch, 21h, 23h, 24h, 33h, 0FFh
child:  db 'HOOK.COM', 0
out_name: db 'VECS.BIN', 0
block:  dw 0, tail, 0, 5Ch, 0, 6Ch, 0
tail:   db 0, 13
saved_sp: dw 0
before: times 9 * 4 + 2 db 0
after:  times 9 * 4 + 2 db 0
how:    dw 0
)";

// The child: it opens a file and keeps it, then points 09h (passed on to
// the BIOS's), 1Ch (a tick count of its own) and 15h, 16h, 23h, 24h, 33h
// and at last 21h at itself, and waits for ever.
const char* HOOK_SOURCE = R"(
        mov ah, 3Ch
        xor cx, cx
        mov dx, kept
        int 21h
        mov ax, 3509h
        int 21h
        mov [old09], bx
        mov [old09 + 2], es
        mov si, hooks
.next:  lodsb
        cmp al, 0FFh
        je .wait
        mov dx, [si]
        add si, 2
        mov ah, 25h
        int 21h
        jmp .next
.wait:  jmp $

keyboard: jmp far [cs:old09]
tick:   inc word [cs:ticks]
        iret
nothing: iret

hooks:  db 09h
        dw keyboard
        db 1Ch
        dw tick
        db 15h
        dw nothing
        db 16h
        dw nothing
        db 23h
        dw nothing
        db 24h
        dw nothing
        db 33h
        dw nothing
        db 21h
        dw nothing
        db 0FFh
kept:   db 'HOOK.TXT', 0
old09:  dd 0
ticks:  dw 0
)";

}  // namespace

// Launched from the menu, a program that loops for ever with interrupts on
// or off ends on the key; ZB.BAT sees ERRORLEVEL 0, as after an Abort,
// and brings the menu back, and the key came no further than the session.
TEST(stopKey, endsAForeverLoopLaunchedFromTheMenuAndTheMenuComesBack) {
    for (const ForeverLoop& c : FOREVER_LOOPS) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        writeMenu(dir, "LOOP.COM");
        assembleCom(dir, "LOOP.COM", foreverSource(c.loop));
        Session s(headlessSettings(dir));
        s.start("ZBMENU.EXE");
        HeadlessDriver user(s);
        ASSERT_TRUE(user.idle());
        ASSERT_TRUE(user.click(kLeftButton, 10, 10));
        ASSERT_NE(s.consoleOutput().find("looping"), std::string::npos) << s.consoleOutput();
        ASSERT_FALSE(fileExists(dir.file("LEVEL.TXT"))) << "the program ended by itself";
        ASSERT_TRUE(user.key(STOP_KEY));
        expectMenuOnPageOne(s, c.what);
        EXPECT_EQ(firstLine(dir.file("LEVEL.TXT")), "none");
        // The menu that came back takes its keys as before: Escape ends it.
        ASSERT_TRUE(user.key("Esc"));
        EXPECT_TRUE(s.ended());
        EXPECT_EQ(s.exitCode(), 0);
    }
}

// A child that hooked the keyboard, the tick, the BIOS's and DOS's own
// vectors and the mouse's, kept a file open and waits for ever: the key
// ends it, and its parent runs on with every vector as before, the child's
// memory free again and 4Dh's 0200h (return code 0, ended by a critical
// error); the file is closed, and the machine runs on at the prompt.
TEST(stopKey, theProgramEndedLeavesNoVectorMemoryOrFileBehind) {
    TempDir dir;
    registerCommandInterpreter();
    assembleCom(dir, "PARENT.COM", PARENT_SOURCE);
    assembleCom(dir, "HOOK.COM", HOOK_SOURCE);
    assembleCom(dir, "HELLO.COM", HELLO_SOURCE);
    Session s(headlessSettings(dir));
    s.start("COMMAND.COM");
    HeadlessDriver user(s);
    ASSERT_TRUE(user.idle());
    ASSERT_TRUE(user.type("PARENT\r"));
    ASSERT_TRUE(fileExists(dir.file("HOOK.TXT"))) << s.consoleOutput();
    Machine& m = s.machine();
    ASSERT_NE(m.vector(0x21), m.vector(0x20)) << "the child did not get as far as its hooks";
    ASSERT_FALSE(fileExists(dir.file("VECS.BIN")));

    ASSERT_TRUE(user.key(STOP_KEY));
    std::vector<uint8_t> vecs = readHostFile(dir.file("VECS.BIN"));
    ASSERT_EQ(vecs.size(), 2 * kRecordBytes + 2) << "the parent did not go on\n" << s.consoleOutput();
    for (std::size_t i = 0; i < kWatched; ++i) {
        SCOPED_TRACE("vector " + std::to_string(WATCHED_VECTORS[i]));
        EXPECT_EQ(far(vecs, kRecordBytes + i * 4), far(vecs, i * 4));
    }
    EXPECT_EQ(word(vecs, kRecordBytes + kWatched * 4), word(vecs, kWatched * 4))
        << "the largest free block is not as large as before the child";
    EXPECT_EQ(word(vecs, 2 * kRecordBytes), 0x0200) << "4Dh's AX";
    for (const OpenFile& f : m.dos.files)
        EXPECT_FALSE(f.open && f.hostPath.ends_with("HOOK.TXT")) << "the child's file is still open";

    // The clock and the keys work through the vectors that came back.
    uint16_t ticks = m.bios16(bda::tickCount);
    ASSERT_TRUE(user.waitTicks(5));
    EXPECT_GE(m.bios16(bda::tickCount), ticks + 5);
    ASSERT_TRUE(user.type("HELLO\ra"));
    EXPECT_NE(s.consoleOutput().find("hello from a guest"), std::string::npos) << s.consoleOutput();
    EXPECT_FALSE(s.ended());
}

// At a built-in program the key changes nothing on its screen and ends
// nothing; nor is it kept: the next guest runs to its own end.
TEST(stopKey, atTheMenuTheEditorAndThePromptItDoesNothing) {
    struct Case {
        const char* what;
        const char* program;
        const char* before;     // a key that leads there first, or null
    };
    const Case CASES[] = {
        {"the menu", "ZBMENU.EXE", nullptr},
        {"the data editor", "ZBMENU.EXE", "F1"},
        {"the prompt", "COMMAND.COM", nullptr},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        writeMenu(dir, "HELLO.COM");
        assembleCom(dir, "HELLO.COM", HELLO_SOURCE);
        Session s(headlessSettings(dir));
        s.start(c.program);
        HeadlessDriver user(s);
        ASSERT_TRUE(user.idle());
        if (c.before) {
            ASSERT_TRUE(user.key(c.before));
        }
        uint8_t mode = user.screenMode();
        std::vector<uint8_t> screen = user.screenMemory();
        ASSERT_TRUE(user.key(STOP_KEY));
        EXPECT_FALSE(s.ended()) << s.failure();
        EXPECT_EQ(user.screenMode(), mode);
        EXPECT_TRUE(user.screenMemory() == screen) << "the screen changed";
        if (c.before) continue;
        if (std::string(c.program) == "COMMAND.COM") {
            ASSERT_TRUE(user.type("HELLO\r"));
        } else {
            ASSERT_TRUE(user.click(kLeftButton, 10, 10));
        }
        ASSERT_TRUE(user.key("a"));
        EXPECT_NE(s.consoleOutput().find("hello from a guest"), std::string::npos) << s.consoleOutput();
        EXPECT_FALSE(s.ended()) << s.failure();
    }
}
