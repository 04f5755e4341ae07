// The console as guest programs of our own use it, through headless
// sessions with real keys: 0Ah's line editing against its template, the
// character functions with their echo, extended keys and Ctrl-C, input
// status and flush, tab stops on every way of writing, standard input and
// output pointed at files (by the program and for its child), the console
// read as a file, Ctrl-Break, and the firmware's text-mode services.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/dos_services.h"
#include "tests/platform/guest_support.h"

namespace {

constexpr uint16_t KEY_CTRL_C = 0x2E03;

std::string fileText(const TempDir& drive, const std::string& name) {
    std::vector<uint8_t> bytes = readHostFile(drive.file(name));
    return {bytes.begin(), bytes.end()};
}

// Reads a line with 0Ah into a buffer of ROOM bytes holding TEMPLATE, then
// writes the line to LINE.TXT and ends with its length.
constexpr const char* LINE_READER = R"(
        mov dx, buf
        mov ah, 0Ah
        int 21h
        mov dx, name
        xor cx, cx
        mov ah, 3Ch
        int 21h
        mov bx, ax
        mov dx, buf+2
        mov cl, [buf+1]
        xor ch, ch
        mov ah, 40h
        int 21h
        mov ah, 3Eh
        int 21h
        mov al, [buf+1]
        mov ah, 4Ch
        int 21h
name:   db 'LINE.TXT', 0
buf:    db ROOM
        db TEMPLATE
        times 260 db 0
)";

std::string lineReader(int room, const std::string& templ, bool templateEndsInCr = true) {
    std::string source = LINE_READER;
    source.replace(source.find("ROOM"), 4, std::to_string(room));
    // The template's length, its text and its CR; none: a length of 0.
    std::string end = templateEndsInCr ? "13" : "0";
    std::string t = templ.empty() ? "0, 13" : std::to_string(templ.size()) + ", '" + templ + "', " + end;
    source.replace(source.find("TEMPLATE"), 8, t);
    return source;
}

struct LineCase {
    const char* name;
    std::string templ;
    std::vector<std::string> keys;   // key names, or "text:..." typed
    std::string line;                // what 0Ah gives
    std::string screen;              // the first screen line afterwards
    bool templateEndsInCr = true;
};

void typeKeys(HeadlessDriver& user, const std::vector<std::string>& keys) {
    for (const std::string& k : keys) {
        if (k.rfind("text:", 0) == 0) user.type(k.substr(5));
        else if (k == "Ctrl+C") user.keyWord(KEY_CTRL_C);
        else user.key(k);
    }
}

std::string firstLine(HeadlessDriver& user) {
    std::string screen = user.screenText();
    std::string line = screen.substr(0, screen.find('\n'));
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
}

}  // namespace

// ---------------------------------------------------------------- 0Ah

TEST(dos_console, bufferedInputEditsAgainstItsTemplate) {
    const LineCase cases[] = {
        {"typed and ended", "", {"text:abc", "Enter"}, "abc", "abc"},
        {"backspace takes one back", "", {"text:abx", "Backspace", "text:c", "Enter"}, "abc", "abc"},
        {"left arrow as backspace", "", {"text:abx", "Left", "text:c", "Enter"}, "abc", "abc"},
        // Escape shows a backslash and starts the line again on the next row.
        {"escape starts again", "", {"text:xyz", "Esc", "text:abc", "Enter"}, "abc", "xyz\\"},
        {"F3 copies the template", "hello", {"F3", "Enter"}, "hello", "hello"},
        {"F1 and right copy one each, typing passes over one", "hello",
         {"F1", "Right", "text:y", "F3", "Enter"}, "heylo", "heylo"},
        {"Ins types without passing over", "hello", {"F1", "Ins", "text:X", "F3", "Enter"}, "hXello", "hXello"},
        {"Del skips one of the template", "hello", {"Del", "F3", "Enter"}, "ello", "ello"},
        {"F2 copies up to a character", "hello", {"F2", "text:l", "Enter"}, "he", "he"},
        {"F4 skips up to a character", "hello", {"F4", "text:l", "F3", "Enter"}, "llo", "llo"},
        // A control character shows as ^ and its letter, and goes into the line as itself.
        {"control characters shown with a caret", "", {"text:a", "Ctrl+A", "Enter"}, "a\x01", "a^A"},
        {"a tab to the next stop, taken back whole", "", {"text:a", "Tab", "text:b", "Enter"}, "a\tb", "a       b"},
        {"backspace over a tab", "", {"text:a", "Tab", "Backspace", "text:b", "Enter"}, "ab", "ab"},
        // A template that does not end in its CR is none.
        {"template without its CR", "hello", {"F3", "text:q", "Enter"}, "q", "q", false},
    };
    for (const LineCase& c : cases) {
        GuestRun g;
        assembleCom(g.drive, "PROG.COM", lineReader(20, c.templ, c.templateEndsInCr));
        Session& s = g.start("PROG.COM");
        ASSERT_FALSE(s.ended()) << c.name << ": " << s.failure();
        typeKeys(*g.user, c.keys);
        ASSERT_TRUE(s.ended()) << c.name;
        EXPECT_EQ(fileText(g.drive, "LINE.TXT"), c.line) << c.name;
        EXPECT_EQ(s.exitCode(), int(c.line.size())) << c.name;
        EXPECT_EQ(firstLine(*g.user), c.screen) << c.name;
        // Enter echoes CR alone: the cursor is back at the line's start.
        EXPECT_EQ(g.user->cursorColumn(), 0) << c.name;
    }
}

TEST(dos_console, aFullLineRingsTheBellAndTakesNoMore) {
    GuestRun g;
    assembleCom(g.drive, "PROG.COM", lineReader(4, ""));
    Session& s = g.start("PROG.COM");
    g.user->type("abcde");
    g.user->key("Enter");
    ASSERT_TRUE(s.ended());
    EXPECT_EQ(fileText(g.drive, "LINE.TXT"), "abc");
    EXPECT_EQ(s.bellCount(), 2u);
}

// Ctrl-C at the line: "^C", then vector 23h. DOS's own handler ends the
// program; one that returns lets the line start afresh.
TEST(dos_console, ctrlCInALineGoesThroughVector23h) {
    GuestRun ended;
    assembleCom(ended.drive, "PROG.COM", lineReader(20, ""));
    Session& s = ended.start("PROG.COM");
    ended.user->type("ab");
    ended.user->keyWord(KEY_CTRL_C);
    ASSERT_TRUE(s.ended());
    EXPECT_EQ(s.exitCode(), 0);
    EXPECT_EQ(firstLine(*ended.user), "ab^C");
    EXPECT_FALSE(std::filesystem::exists(ended.drive.file("LINE.TXT")));

    GuestRun handled;
    std::string source = lineReader(20, "");
    source = "mov dx, onbreak\nmov ax, 2523h\nint 21h\n" + source + "onbreak: iret\n";
    assembleCom(handled.drive, "PROG.COM", source);
    Session& t = handled.start("PROG.COM");
    handled.user->type("ab");
    handled.user->keyWord(KEY_CTRL_C);
    ASSERT_FALSE(t.ended());
    handled.user->type("cd");
    handled.user->key("Enter");
    ASSERT_TRUE(t.ended());
    EXPECT_EQ(fileText(handled.drive, "LINE.TXT"), "cd");
}

// A program that polls the input status (0Bh) and reads what it reports
// with 07h, which looks for no Ctrl-C itself: a Ctrl-C typed as a user
// types it, Ctrl going down before C, breaks at the status call that
// finds it, through vector 23h.
TEST(dos_console, inputStatusBreaksOnTheCtrlCItFinds) {
    const char* source = R"(
        mov dx, onbreak
        mov ax, 2523h
        int 21h
again:  mov ah, 0Bh
        int 21h
        or al, al
        jz again
        mov ah, 07h
        int 21h
        mov ah, 4Ch
        int 21h
onbreak: mov ax, 4C05h
        int 21h
)";
    GuestRun g;
    assembleCom(g.drive, "PROG.COM", source);
    Session& s = g.start("PROG.COM");
    g.user->key("Ctrl+C");
    ASSERT_TRUE(s.ended()) << s.failure();
    EXPECT_EQ(s.exitCode(), 5);   // 3: the status let the Ctrl-C through to be read
}

// ---------------------------------------------------------------- the character functions

// Reads two characters with the function and ends with them in AH (the
// first) and AL (the second), so a function key shows as 0 and its scan code.
TEST(dos_console, characterInputEchoesAndBreaksAsEachFunctionShould) {
    const char* source = R"(
        mov ah, FN
        int 21h
        mov bl, al
        mov ah, FN
        int 21h
        mov bh, bl
        mov bl, al
        mov ah, 0Eh
        mov al, '|'
        int 10h
        mov ax, bx
        mov al, ah
        add al, bl
        mov ah, 4Ch
        int 21h
)";
    struct Case {
        const char* name;
        int function;
        std::vector<uint16_t> keys;
        bool ends;
        int sum;            // of the two characters, when it ends by itself
        std::string screen;
    };
    const Case cases[] = {
        {"01h echoes", 0x01, {0x1E61, 0x3062}, true, 'a' + 'b', "ab|"},
        {"08h does not", 0x08, {0x1E61, 0x3062}, true, 'a' + 'b', "|"},
        {"a function key: 0, then its scan code", 0x07, {0x3B00}, true, 0x3B, "|"},
        {"07h takes Ctrl-C as a character", 0x07, {KEY_CTRL_C, 0x1E61}, true, 3 + 'a', "|"},
        {"08h breaks on Ctrl-C", 0x08, {0x1E61, KEY_CTRL_C}, false, 0, "^C"},
        {"01h breaks on Ctrl-C", 0x01, {KEY_CTRL_C}, false, 0, "^C"},
    };
    for (const Case& c : cases) {
        GuestRun g;
        std::string src = source;
        char fn[8];
        std::snprintf(fn, sizeof fn, "%02Xh", c.function);
        while (src.find("FN") != std::string::npos) src.replace(src.find("FN"), 2, fn);
        assembleCom(g.drive, "PROG.COM", src);
        Session& s = g.start("PROG.COM");
        for (uint16_t k : c.keys) g.user->keyWord(k);
        ASSERT_TRUE(s.ended()) << c.name;
        EXPECT_EQ(s.exitCode(), c.ends ? c.sum & 0xFF : 0) << c.name;
        EXPECT_EQ(firstLine(*g.user), c.screen) << c.name;
    }
}

// 06h with DL = FFh does not wait: ZF tells whether a key was there. 0Bh
// says the same in AL; 0Ch drops what was typed ahead, then reads.
TEST(dos_console, directInputStatusAndFlushDoNotWaitOrKeepOldKeys) {
    const char* source = R"(
        mov ah, 06h
        mov dl, 0FFh
        int 21h
        jnz bad
        mov ah, 0Bh
        int 21h
        cmp al, 0
        jne bad
        xor ah, ah            ; wait for the test's first key
        int 16h
        push ax
        mov ah, 0Bh
        int 21h
        cmp al, 0FFh
        jne bad
        mov ah, 06h
        mov dl, 0FFh
        int 21h
        jz bad
        mov bl, al
        pop ax
        mov ax, 0C08h         ; what was typed ahead goes; then a new key
        int 21h
        add al, bl
        mov ah, 4Ch
        int 21h
bad:    mov ax, 4C63h
        int 21h
)";
    GuestRun g;
    assembleCom(g.drive, "PROG.COM", source);
    Session& s = g.start("PROG.COM");
    ASSERT_FALSE(s.ended());
    // The first key is read by INT 16h; two more wait behind it: 06h
    // takes one, 0Ch drops the other.
    s.pushKey(0x1E61);
    s.pushKey(0x3062);
    s.pushKey(0x2E63);
    g.user->idle();
    ASSERT_FALSE(s.ended()) << "0Ch kept a key typed ahead";
    g.user->keyWord(0x2064);   // 'd'
    ASSERT_TRUE(s.ended());
    EXPECT_EQ(s.exitCode(), ('b' + 'd') & 0xFF);
}

// ---------------------------------------------------------------- output

// Every way of writing to the console stops a tab at the next multiple of 8.
TEST(dos_console, tabsStopAtEveryEighthColumnOnEachOutput) {
    struct Case {
        const char* name;
        const char* write;   // writes "ab", a tab, "c"
    };
    const Case cases[] = {
        {"02h", "mov ah, 02h\nmov dl, 'a'\nint 21h\nmov dl, 'b'\nint 21h\nmov dl, 9\nint 21h\nmov dl, 'c'\nint 21h\n"},
        {"06h", "mov ah, 06h\nmov dl, 'a'\nint 21h\nmov dl, 'b'\nint 21h\nmov dl, 9\nint 21h\nmov dl, 'c'\nint 21h\n"},
        {"09h", "mov ah, 09h\nmov dx, text\nint 21h\n"},
        {"40h to handle 1", "mov ah, 40h\nmov bx, 1\nmov cx, 4\nmov dx, text\nint 21h\n"},
        {"40h to handle 2", "mov ah, 40h\nmov bx, 2\nmov cx, 4\nmov dx, text\nint 21h\n"},
        {"INT 29h", "mov al, 'a'\nint 29h\nmov al, 'b'\nint 29h\nmov al, 9\nint 29h\nmov al, 'c'\nint 29h\n"},
    };
    for (const Case& c : cases) {
        GuestRun g;
        assembleCom(g.drive, "PROG.COM",
                    std::string(c.write) + "mov ax, 4C00h\nint 21h\ntext: db 'ab', 9, 'c$'\n");
        Session& s = g.start("PROG.COM");
        ASSERT_TRUE(s.ended()) << c.name;
        EXPECT_EQ(firstLine(*g.user), "ab      c") << c.name;
        EXPECT_EQ(g.user->cursorColumn(), 9) << c.name;
    }
}

// ---------------------------------------------------------------- handles 0 and 1 elsewhere

// The program points standard output at a file (45h to keep the console,
// 46h to point), prints, runs a child that prints too, and points it back:
// both lines go to the file, the last one to the screen. A child that
// points its own output elsewhere changes nothing of its parent's.
TEST(dos_console, standardOutputPointedAtAFileTakesTheChildsOutputToo) {
    const char* parent = R"(
        mov bx, 1000h
        mov ah, 4Ah
        int 21h
        mov ah, 3Ch
        xor cx, cx
        mov dx, outname
        int 21h
        mov [file], ax
        mov ah, 45h
        mov bx, 1
        int 21h
        mov [saved], ax
        mov ah, 46h
        mov bx, [file]
        mov cx, 1
        int 21h
        mov ah, 09h
        mov dx, first
        int 21h
        call runchild
        mov ah, 46h
        mov bx, [saved]
        mov cx, 1
        int 21h
        mov ah, 3Eh
        mov bx, [saved]
        int 21h
        mov ah, 3Eh
        mov bx, [file]
        int 21h
        call runchild2
        mov ah, 09h
        mov dx, last
        int 21h
        mov ax, 4C00h
        int 21h
runchild:
        mov dx, child
        jmp exec
runchild2:
        mov dx, child2
exec:   mov ax, cs
        mov [block+4], ax
        mov bx, block
        mov ax, 4B00h
        int 21h
        ret
outname: db 'OUT.TXT', 0
child:   db 'CHILD.COM', 0
child2:  db 'CHILD2.COM', 0
first:   db 'parent,$'
last:    db 'console$'
file:    dw 0
saved:   dw 0
block:   dw 0, tail, 0, 0FFFFh, 0FFFFh, 0FFFFh, 0FFFFh
tail:    db 0, 13
)";
    const char* child = "mov ah, 09h\nmov dx, m\nint 21h\nmov ax, 4C00h\nint 21h\nm: db 'child$'\n";
    // Points its own output at NUL and does not point it back.
    const char* child2 = R"(
        mov ax, 3D01h
        mov dx, nul
        int 21h
        mov bx, ax
        mov cx, 1
        mov ah, 46h
        int 21h
        mov ah, 09h
        mov dx, m
        int 21h
        mov ax, 4C00h
        int 21h
nul:    db 'NUL', 0
m:      db 'lost$'
)";
    GuestRun g;
    assembleCom(g.drive, "PROG.COM", parent);
    assembleCom(g.drive, "CHILD.COM", child);
    assembleCom(g.drive, "CHILD2.COM", child2);
    Session& s = g.start("PROG.COM");
    ASSERT_TRUE(s.ended()) << s.failure();
    EXPECT_EQ(fileText(g.drive, "OUT.TXT"), "parent,child");
    EXPECT_EQ(firstLine(*g.user), "console");
}

// Standard input pointed at a file: the character functions and 0Ah read
// from it, and nothing waits for a key.
TEST(dos_console, standardInputFromAFile) {
    const char* source = R"(
        mov ax, 3D00h
        mov dx, inname
        int 21h
        mov bx, ax
        xor cx, cx
        mov ah, 46h
        int 21h
        mov ah, 08h
        int 21h
        mov [out], al
        mov ah, 01h
        int 21h
        mov [out+1], al
        mov dx, buf
        mov ah, 0Ah
        int 21h
        mov ah, 3Ch
        xor cx, cx
        mov dx, outname
        int 21h
        mov bx, ax
        mov ah, 40h
        mov cx, 2
        mov dx, out
        int 21h
        mov ah, 40h
        mov cl, [buf+1]
        xor ch, ch
        mov dx, buf+2
        int 21h
        mov ax, 4C00h
        int 21h
inname:  db 'IN.TXT', 0
outname: db 'OUT.TXT', 0
out:     db 0, 0
buf:     db 20, 0
         times 22 db 0
)";
    GuestRun g;
    writeHostFile(g.drive.file("IN.TXT"), "xyline two\r\nrest\r\n");
    assembleCom(g.drive, "PROG.COM", source);
    Session& s = g.start("PROG.COM");
    ASSERT_TRUE(s.ended()) << s.failure();
    EXPECT_EQ(fileText(g.drive, "OUT.TXT"), "xyline two");
}

// The console read as a file: the line typed, with CR LF, handed out over
// several reads; CON opened by name is the same device.
TEST(dos_console, theConsoleReadAsAFileGivesTheLineTyped) {
    const char* source = R"(
        mov ax, 3D00h
        mov dx, con
        int 21h
        mov bx, ax
        mov ah, 3Fh
        mov cx, 3
        mov dx, buf
        int 21h
        mov si, ax
        mov ah, 3Fh
        mov cx, 10
        mov dx, buf+3
        int 21h
        add si, ax
        mov ah, 3Ch
        xor cx, cx
        mov dx, outname
        int 21h
        mov bx, ax
        mov ah, 40h
        mov cx, si
        mov dx, buf
        int 21h
        mov ax, si
        mov ah, 4Ch
        int 21h
con:     db 'C:\SUB\..\CON.TXT', 0
outname: db 'OUT.TXT', 0
buf:     times 16 db 0
)";
    GuestRun g;
    assembleCom(g.drive, "PROG.COM", source);
    Session& s = g.start("PROG.COM");
    ASSERT_FALSE(s.ended()) << s.failure();
    g.user->type("hello");
    g.user->key("Enter");
    ASSERT_TRUE(s.ended()) << s.failure();
    EXPECT_EQ(fileText(g.drive, "OUT.TXT"), "hello\r\n");
    EXPECT_EQ(s.exitCode(), 7);
}

// The firmware's Ctrl-Break (INT 1Bh) is answered at DOS's next look, as
// Ctrl-C: the program's own 23h handler counts it.
TEST(dos_console, ctrlBreakIsAnsweredAsCtrlC) {
    const char* source = R"(
        mov dx, onbreak
        mov ax, 2523h
        int 21h
        int 1Bh
        mov ah, 02h
        mov dl, 'x'
        int 21h
        mov al, [count]
        mov ah, 4Ch
        int 21h
onbreak: inc byte [cs:count]
        iret
count:  db 0
)";
    GuestRun g;
    assembleCom(g.drive, "PROG.COM", source);
    Session& s = g.start("PROG.COM");
    ASSERT_TRUE(s.ended()) << s.failure();
    EXPECT_EQ(s.exitCode(), 1);
    EXPECT_EQ(firstLine(*g.user), "^C");
}

// DOS enters the Ctrl-C handler with the registers of the call it broke
// into: a handler that ends its program through its own data finds its DS
// (and the rest) as the program left them. Here DS is another segment than
// CS, and the handler gives back DS and BX, each less what they should be.
TEST(dos_console, ctrlCHandlerRunsWithTheRegistersOfTheCall) {
    const char* source = R"(
        mov dx, onbreak
        mov ax, 2523h
        int 21h
        mov ax, cs
        add ax, 10h          ; DS one paragraph on: its data at offset 0 is this file's 100h
        mov ds, ax
        mov bx, 1234h
        mov ah, 08h
        int 21h
        mov ax, 4C00h
        int 21h
onbreak:
        mov ax, ds
        mov cx, cs
        sub ax, cx           ; 10h when DS came through
        sub bx, 1234h - 1    ; 1 when BX came through
        add al, bl
        mov ah, 4Ch
        int 21h
)";
    GuestRun g;
    assembleCom(g.drive, "PROG.COM", source);
    Session& s = g.start("PROG.COM");
    g.user->keyWord(KEY_CTRL_C);
    ASSERT_TRUE(s.ended()) << s.failure();
    EXPECT_EQ(s.exitCode(), 0x11);
}

// ---------------------------------------------------------------- the firmware's text services

TEST(dos_console, theFirmwareScrollsWritesAndReadsCellsInWindows) {
    const char* source = R"(
        mov ax, 0600h         ; the whole screen blank in 1Fh
        mov bh, 1Fh
        xor cx, cx
        mov dx, 184Fh
        int 10h
        mov ah, 02h           ; row 2, column 10
        xor bh, bh
        mov dx, 020Ah
        int 10h
        mov ax, 0941h         ; five A in 4Eh from there
        mov bx, 004Eh
        mov cx, 5
        int 10h
        mov ax, 0A42h         ; two B, the attribute kept
        mov cx, 2
        int 10h
        mov ax, 0601h         ; rows 1..3, columns 10..14 up by one, the new row in 70h
        mov bh, 70h
        mov cx, 010Ah
        mov dx, 030Eh
        int 10h
        mov ah, 02h           ; read back what is at row 1, column 11
        xor bh, bh
        mov dx, 010Bh
        int 10h
        mov ah, 08h
        int 10h
        mov [cell], ax
        mov ax, 1301h         ; a string at row 5 in 2Ch, the cursor after it
        mov bx, 002Ch
        mov cx, 5
        mov dx, 0500h
        push cs
        pop es
        mov bp, text
        int 10h
        mov ax, [cell]
        mov ah, 4Ch
        int 21h
cell:   dw 0
text:   db 'hello'
)";
    GuestRun g;
    assembleCom(g.drive, "PROG.COM", source);
    Session& s = g.start("PROG.COM");
    ASSERT_TRUE(s.ended()) << s.failure();
    HeadlessDriver& u = *g.user;
    EXPECT_EQ(u.cells(1, 10, 6), "BBAAA ");
    EXPECT_EQ(u.cellAttr(1, 10), 0x4E);
    EXPECT_EQ(u.cellAttr(1, 15), 0x1F);   // outside the window: as it was
    EXPECT_EQ(u.cells(2, 10, 5), "     ");
    EXPECT_EQ(u.cells(3, 10, 5), "     ");
    EXPECT_EQ(u.cellAttr(3, 12), 0x70);   // the row scrolled in
    EXPECT_EQ(s.exitCode(), 'B');
    EXPECT_EQ(u.cells(5, 0, 6), "hello ");
    EXPECT_EQ(u.cellAttr(5, 4), 0x2C);
    EXPECT_EQ(u.cursorRow(), 5);
    EXPECT_EQ(u.cursorColumn(), 5);
}

// Teletype output scrolls in the colour of the line it leaves; the page
// selected is the one shown; modes 0 and 1 have forty columns.
TEST(dos_console, teletypePagesAndFortyColumns) {
    const char* source = R"(
        mov ax, 0001h         ; 40 x 25
        int 10h
        mov ax, 0E41h
        int 10h
        mov ah, 0Fh
        int 10h
        mov [columns], ah
        mov ax, 0003h
        int 10h
        mov ax, 0600h         ; row 24 in 1Eh
        mov bh, 1Eh
        mov cx, 1800h
        mov dx, 184Fh
        int 10h
        mov ah, 02h
        xor bh, bh
        mov dx, 1800h
        int 10h
        mov ax, 0E0Ah         ; a line feed on the last row scrolls
        int 10h
        mov ax, 0501h         ; page 1 shown
        int 10h
        mov ax, 0E5Ah         ; a Z on it: teletype writes the page shown
        int 10h
        mov al, [columns]
        mov ah, 4Ch
        int 21h
columns: db 0
)";
    GuestRun g;
    assembleCom(g.drive, "PROG.COM", source);
    Session& s = g.start("PROG.COM");
    ASSERT_TRUE(s.ended()) << s.failure();
    EXPECT_EQ(s.exitCode(), 40);
    HeadlessDriver& u = *g.user;
    EXPECT_EQ(u.cells(0, 0, 1), "Z");   // the shown page 1
    Machine& m = s.machine();
    EXPECT_EQ(m.read8(linearAddress(kTextSegment, 0x1000)), 'Z');
    EXPECT_EQ(m.read8(linearAddress(kTextSegment, (24 * 80) * 2 + 1)), 0x1E);   // page 0's new last row
    EXPECT_EQ(m.read8(linearAddress(kTextSegment, (23 * 80) * 2 + 1)), 0x1E);   // the row it scrolled up
}

// In 40 columns the screen reads back as 40 characters a line.
TEST(dos_console, fortyColumnsReadBackAsFortyALine) {
    GuestRun g;
    assembleCom(g.drive, "PROG.COM", R"(
        mov ax, 0001h
        int 10h
        mov ah, 09h
        mov dx, text
        int 21h
        xor ah, ah
        int 16h
        mov ax, 4C00h
        int 21h
text:   db '0123456789012345678901234567890123456789wrapped$'
)");
    Session& s = g.start("PROG.COM");
    ASSERT_FALSE(s.ended());
    std::string screen = g.user->screenText();
    EXPECT_EQ(screen.substr(0, screen.find('\n')), "0123456789012345678901234567890123456789");
    EXPECT_EQ(g.user->cells(1, 0, 7), "wrapped");
    Frame f = g.user->shot();
    EXPECT_EQ(f.width, 720);
}
