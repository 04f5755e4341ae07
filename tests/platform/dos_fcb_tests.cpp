// The file control block calls, run from guest programs of our own:
// create, open, close; sequential, random and block records with their
// record size, current block and record, the random record and the DTA;
// a read's last record padded with zeros; the file's size in records;
// find, delete and rename with wildcards and extended FCBs; and the rules
// every DOS file call keeps (a file with a run bit is read-only to DOS, a
// name cannot leave its folder). The guests leave what they found at
// RESULTS in their own segment and wait for a key.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/platform/guest_support.h"

namespace {

constexpr uint16_t RESULTS = 0xF000;

// The guests' common parts: an FCB's fields by name, a macro for each
// call (DX the FCB), saving AL to the results, and the end that waits.
constexpr const char* PRELUDE = R"(
FCB_BLOCK   equ 0Ch
FCB_RECSIZE equ 0Eh
FCB_SIZE    equ 10h
FCB_RECORD  equ 20h
FCB_RANDOM  equ 21h
%macro fcbcall 2            ; function, FCB
        mov dx, %2
        mov ah, %1
        int 21h
%endmacro
%macro keep 1               ; AL to results + the offset
        mov [0F000h + %1], al
%endmacro
%macro setdta 1
        mov dx, %1
        mov ah, 1Ah
        int 21h
%endmacro
)";
constexpr const char* PARK = R"(
park:   xor ah, ah
        int 16h
        mov ax, 4C00h
        int 21h
)";

struct FcbGuest {
    explicit FcbGuest(const std::string& source, const std::vector<std::pair<std::string, std::string>>& files = {},
                      const std::function<void(const TempDir&)>& prepare = {}) {
        for (const auto& [name, text] : files) writeHostFile(g.drive.file(name), text);
        if (prepare) prepare(g.drive);
        assembleCom(g.drive, "PROG.COM", std::string(PRELUDE) + source + PARK);
        s = &g.start("PROG.COM");
    }
    uint8_t byte(uint16_t offset) {
        Machine& m = s->machine();
        return m.read8(linearAddress(m.dos.currentPsp, uint16_t(RESULTS + offset)));
    }
    uint16_t word(uint16_t offset) { return uint16_t(byte(offset) | byte(uint16_t(offset + 1)) << 8); }
    uint32_t dword(uint16_t offset) { return uint32_t(word(offset) | uint32_t(word(uint16_t(offset + 2))) << 16); }
    std::string bytes(uint16_t offset, std::size_t n) {
        std::string out;
        for (std::size_t i = 0; i < n; ++i) out.push_back(char(byte(uint16_t(offset + i))));
        return out;
    }
    std::string file(const std::string& name) {
        std::vector<uint8_t> b = readHostFile(g.drive.file(name));
        return {b.begin(), b.end()};
    }
    GuestRun g;
    Session* s = nullptr;
};


}  // namespace

// Records of ten bytes written one after another from the DTA, then read
// back: the open sets the drive, the record size (128) and the size; the
// reads move on record by record and say when the file has ended.
TEST(dos_fcb, sequentialRecordsWriteAndReadBack) {
    const char* source = R"(
        setdta out
        fcbcall 16h, f          ; create
        keep 0
        mov al, [f]
        keep 1                  ; the drive the create filled in
        mov word [f+FCB_RECSIZE], 10
        mov cx, 3
wloop: push cx
        fcbcall 15h, f
        keep 2
        inc byte [out]          ; each record another
        pop cx
        loop wloop
        mov ax, [f+FCB_SIZE]
        mov [0F000h+3], ax
        fcbcall 10h, f          ; close
        keep 5
        mov byte [g], 0
        fcbcall 0Fh, g          ; open again
        keep 6
        mov ax, [g+FCB_RECSIZE]
        mov [0F000h+7], ax      ; 128 after an open
        mov ax, [g+FCB_SIZE]
        mov [0F000h+9], ax
        mov word [g+FCB_RECSIZE], 10
        setdta 0F000h+20h
        mov bx, 0Bh
        mov cx, 4
rloop:  push cx
        push bx
        fcbcall 14h, g
        pop bx
        mov [0F000h+bx], al
        inc bx
        add word [dtaptr], 10
        setdta [dtaptr]
        pop cx
        loop rloop
        mov al, [g+FCB_RECORD]
        keep 0Fh
        jmp park
dtaptr: dw 0F000h+20h
out:    db '0123456789'
f:      db 0, 'DATA    TXT'
        times 25 db 0
g:      db 0, 'DATA    TXT'
        times 25 db 0
)";
    FcbGuest g(source);
    ASSERT_FALSE(g.s->ended()) << g.s->failure();
    EXPECT_EQ(g.byte(0), 0);
    EXPECT_EQ(g.byte(1), 3) << "drive C:";
    EXPECT_EQ(g.byte(2), 0);
    EXPECT_EQ(g.word(3), 30);
    EXPECT_EQ(g.byte(5), 0);
    EXPECT_EQ(g.file("DATA.TXT"), "0123456789" "1123456789" "2123456789");
    EXPECT_EQ(g.byte(6), 0);
    EXPECT_EQ(g.word(7), 128);
    EXPECT_EQ(g.word(9), 30);
    EXPECT_EQ(g.bytes(0x0B, 4), std::string("\0\0\0\x01", 4)) << "three records, then the end";
    EXPECT_EQ(g.bytes(0x20, 30), "0123456789" "1123456789" "2123456789");
    EXPECT_EQ(g.byte(0x0F), 3) << "the current record after three";
}

// A file of 25 bytes read in records of ten: two whole ones, then five
// bytes padded with zeros (AL 3), then nothing (AL 1, the DTA untouched).
TEST(dos_fcb, aShortLastRecordIsPaddedWithZeros) {
    const char* source = R"(
        fcbcall 0Fh, f
        keep 0
        mov word [f+FCB_RECSIZE], 10
        mov bx, 1
        mov di, 0F000h+10h
        mov cx, 4
rloop:  push cx
        push bx
        mov dx, di
        mov ah, 1Ah
        int 21h
        fcbcall 14h, f
        pop bx
        mov [0F000h+bx], al
        inc bx
        add di, 10
        pop cx
        loop rloop
        jmp park
f:      db 0, 'SHORT   DAT'
        times 25 db 0
)";
    // The results' DTA area starts filled, so the padding shows.
    std::string fill = "mov di, 0F000h+10h\nmov cx, 40\nmov al, '#'\nrep stosb\n";
    FcbGuest g(fill + source, {{"SHORT.DAT", "abcdefghijklmnopqrstuvwxy"}});
    ASSERT_FALSE(g.s->ended()) << g.s->failure();
    EXPECT_EQ(g.byte(0), 0);
    EXPECT_EQ(g.bytes(1, 4), std::string("\0\0\x03\x01", 4));
    EXPECT_EQ(g.bytes(0x10, 40), std::string("abcdefghijklmnopqrst" "uvwxy\0\0\0\0\0" "##########", 40));
}

// Random records: 21h reads the random record's and leaves it there, with
// the current block and record set to it; 22h writes past the end, the gap
// read as zeros; 27h reads a block, its CX the records it got (the last
// padded), the random record moved past them; 28h with no records cuts the
// file at the random record; 23h gives the size in records, rounded up;
// 24h makes the random record of the current block and record.
TEST(dos_fcb, randomAndBlockRecords) {
    const char* source = R"(
        setdta 0F000h+40h
        fcbcall 0Fh, f
        keep 0
        mov word [f+FCB_RECSIZE], 100
        mov word [f+FCB_RANDOM], 7
        fcbcall 21h, f          ; bytes 700..799 into the DTA
        keep 1
        mov ax, [f+FCB_RANDOM]
        mov [0F000h+2], ax      ; 7 still
        mov al, [f+FCB_RECORD]
        keep 4                  ; 7: the current record is the random one
        mov word [f+FCB_RANDOM], 12
        setdta wrote
        fcbcall 22h, f          ; bytes 1200..1299
        keep 5
        mov ax, [f+FCB_SIZE]
        mov [0F000h+6], ax      ; 1300
        mov word [f+FCB_RECSIZE], 300
        mov word [f+FCB_RANDOM], 3
        mov cx, 3
        setdta 0F000h+100h
        fcbcall 27h, f          ; 900..1199 whole, 1200..1299 and 200 zeros
        keep 8
        mov [0F000h+9], cx      ; 2
        mov ax, [f+FCB_RANDOM]
        mov [0F000h+0Bh], ax    ; 5
        mov word [f+FCB_RECSIZE], 100
        mov word [f+FCB_RANDOM], 5
        xor cx, cx
        fcbcall 28h, f          ; cut at 500
        keep 0Dh
        fcbcall 10h, f
        mov word [h+FCB_RECSIZE], 128
        fcbcall 23h, h          ; 500 bytes: 4 records of 128
        keep 0Eh
        mov ax, [h+FCB_RANDOM]
        mov [0F000h+0Fh], ax
        fcbcall 23h, missing
        keep 11h
        mov word [h+FCB_BLOCK], 2
        mov byte [h+FCB_RECORD], 5
        fcbcall 24h, h
        mov ax, [h+FCB_RANDOM]
        mov [0F000h+12h], ax    ; 2 * 128 + 5
        jmp park
wrote:  times 100 db 'w'
f:      db 0, 'BIG     DAT'
        times 25 db 0
h:      db 0, 'BIG     DAT'
        times 25 db 0
missing: db 0, 'NONE    DAT'
        times 25 db 0
)";
    std::string big;
    for (int i = 0; i < 1000; ++i) big.push_back(char('a' + i % 26));
    FcbGuest g(source, {{"BIG.DAT", big}});
    ASSERT_FALSE(g.s->ended()) << g.s->failure();
    EXPECT_EQ(g.byte(0), 0);
    EXPECT_EQ(g.byte(1), 0);
    EXPECT_EQ(g.bytes(0x40, 100), big.substr(700, 100));
    EXPECT_EQ(g.word(2), 7);
    EXPECT_EQ(g.byte(4), 7);
    EXPECT_EQ(g.byte(5), 0);
    EXPECT_EQ(g.word(6), 1300);
    EXPECT_EQ(g.byte(8), 3) << "the last record cut short";
    EXPECT_EQ(g.word(9), 2);
    EXPECT_EQ(g.word(0x0B), 5);
    std::string expected = big.substr(900, 100) + std::string(200, '\0') + std::string(100, 'w') + std::string(200, '\0');
    EXPECT_EQ(g.bytes(0x100, 600), expected);
    EXPECT_EQ(g.byte(0x0D), 0);
    EXPECT_EQ(g.file("BIG.DAT"), big.substr(0, 500));
    EXPECT_EQ(g.byte(0x0E), 0);
    EXPECT_EQ(g.word(0x0F), 4);
    EXPECT_EQ(g.byte(0x11), 0xFF);
    EXPECT_EQ(g.word(0x12), 2 * 128 + 5);
}

// Find through an FCB: the DTA gets the drive and the directory entry
// (name in FCB form, attribute, time, date, size), the next call the next
// match, FFh at the end. A plain FCB finds files alone; an extended one's
// attribute lets folders in, and the DTA then starts with the extended
// header, the drive and the entry after it.
TEST(dos_fcb, findFillsTheDtaWithDirectoryEntries) {
    const char* source = R"(
        setdta 0F000h
        fcbcall 11h, pattern
        mov [0F000h+40h], al
        setdta 0F000h+50h
        fcbcall 12h, pattern
        mov [0F000h+41h], al
        fcbcall 12h, pattern
        mov [0F000h+42h], al
        setdta 0F000h+80h
        fcbcall 11h, plain
        mov [0F000h+43h], al
        fcbcall 11h, folders
        mov [0F000h+44h], al
        jmp park
pattern: db 0, '????????TXT'
        times 25 db 0
plain:  db 0, 'SUB        '
        times 25 db 0
folders: db 0FFh, 0, 0, 0, 0, 0, 10h
        db 0, 'SUB        '
        times 25 db 0
)";
    FcbGuest g(source, {{"ALPHA.TXT", "12345"}, {"BETA.TXT", "1234567"}, {"GAMMA.DAT", "x"}},
               [](const TempDir& d) { std::filesystem::create_directory(d.file("SUB")); });
    ASSERT_FALSE(g.s->ended()) << g.s->failure();
    // ALPHA then BETA, in the folder's order; GAMMA.DAT no match.
    EXPECT_EQ(g.byte(0x40), 0);
    EXPECT_EQ(g.byte(0), 3);
    EXPECT_EQ(g.bytes(1, 11), "ALPHA   TXT");
    EXPECT_EQ(g.byte(1 + 0x0B), 0) << "a plain file";
    EXPECT_EQ(g.dword(1 + 0x1C), 5u);
    EXPECT_NE(g.word(1 + 0x18), 0) << "its date";
    EXPECT_EQ(g.byte(0x41), 0);
    EXPECT_EQ(g.bytes(0x51, 11), "BETA    TXT");
    EXPECT_EQ(g.dword(0x51 + 0x1C), 7u);
    EXPECT_EQ(g.byte(0x42), 0xFF);
    EXPECT_EQ(g.byte(0x43), 0xFF) << "a plain FCB finds no folder";
    EXPECT_EQ(g.byte(0x44), 0);
    EXPECT_EQ(g.bytes(0x80, 7), std::string("\xFF\0\0\0\0\0\x10", 7));
    EXPECT_EQ(g.byte(0x87), 3);
    EXPECT_EQ(g.bytes(0x88, 11), "SUB        ");
    EXPECT_EQ(g.byte(0x88 + 0x0B), 0x10);
}

// Delete and rename take wildcards: every plain file that matches, the
// new name's "?" keeping the old name's characters. Nothing to delete,
// or a name already taken, is FFh.
TEST(dos_fcb, deleteAndRenameTakeWildcards) {
    const char* source = R"(
        fcbcall 17h, renaming   ; *.TXT to *.BAK
        keep 0
        fcbcall 13h, deleting   ; *.DAT
        keep 1
        fcbcall 13h, deleting   ; nothing left
        keep 2
        fcbcall 17h, clash      ; ALPHA.BAK to BETA.BAK, which is there
        keep 3
        jmp park
renaming: db 0, '????????TXT', 0, 0, 0, 0, 0, '????????BAK'
        times 37-28 db 0
deleting: db 0, '????????DAT'
        times 25 db 0
clash:  db 0, 'ALPHA   BAK', 0, 0, 0, 0, 0, 'BETA    BAK'
        times 37-28 db 0
)";
    FcbGuest g(source, {{"ALPHA.TXT", "a"}, {"BETA.TXT", "b"}, {"ONE.DAT", "1"}, {"TWO.DAT", "2"}, {"KEEP.DOC", "k"}});
    ASSERT_FALSE(g.s->ended()) << g.s->failure();
    EXPECT_EQ(g.byte(0), 0);
    EXPECT_EQ(g.byte(1), 0);
    EXPECT_EQ(g.byte(2), 0xFF);
    EXPECT_EQ(g.byte(3), 0xFF);
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(g.g.drive.path())) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"ALPHA.BAK", "BETA.BAK", "KEEP.DOC", "PROG.COM"}));
    EXPECT_EQ(g.file("ALPHA.BAK"), "a");
}

// The rules of every DOS file call hold through FCBs: a file with a run
// bit opens for reading only, and is neither written, emptied, deleted nor
// renamed; a name with a folder in it is no FCB name.
TEST(dos_fcb, filesWithRunBitsStayReadOnlyAndNamesStayInTheirFolder) {
    const char* source = R"(
        setdta junk
        fcbcall 0Fh, tool
        keep 0                  ; opened, for reading
        fcbcall 15h, tool
        keep 1                  ; the write fails: 1
        fcbcall 14h, tool
        keep 2                  ; the read works: a short record, 3
        fcbcall 16h, tool
        keep 3                  ; no create over it
        fcbcall 13h, tool
        keep 4
        fcbcall 17h, rename
        keep 5
        fcbcall 16h, escape
        keep 6
        fcbcall 16h, inner
        keep 7
        jmp park
junk:   times 128 db 'j'
tool:   db 0, 'TOOL    SH '
        times 25 db 0
rename: db 0, 'TOOL    SH ', 0, 0, 0, 0, 0, 'OTHER   SH '
        times 37-28 db 0
escape: db 0, '..\OUT  TXT'
        times 25 db 0
inner:  db 0, 'SUB\OUT TXT'
        times 25 db 0
)";
    const std::string script = "#!/bin/sh\necho tool\n";
    FcbGuest g(source, {{"TOOL.SH", script}}, [](const TempDir& d) {
        std::filesystem::permissions(d.file("TOOL.SH"), std::filesystem::perms::owner_exec,
                                     std::filesystem::perm_options::add);
        std::filesystem::create_directory(d.file("SUB"));
    });
    ASSERT_FALSE(g.s->ended()) << g.s->failure();
    EXPECT_EQ(g.byte(0), 0);
    EXPECT_EQ(g.byte(1), 1);
    EXPECT_EQ(g.byte(2), 3);
    EXPECT_EQ(g.byte(3), 0xFF);
    EXPECT_EQ(g.byte(4), 0xFF);
    EXPECT_EQ(g.byte(5), 0xFF);
    EXPECT_EQ(g.byte(6), 0xFF);
    EXPECT_EQ(g.byte(7), 0xFF);
    EXPECT_EQ(g.file("TOOL.SH"), script);
    EXPECT_FALSE(std::filesystem::exists(g.g.drive.file("OTHER.SH")));
    EXPECT_TRUE(std::filesystem::is_empty(g.g.drive.file("SUB")));
}

// More FCBs open than the table has rows: the least used rows go to the
// newest, and an FCB whose row went is opened again by its name, so each
// of eighteen files gets its own record.
TEST(dos_fcb, moreOpenFcbsThanRowsAreReopenedByName) {
    std::string source = R"(
        mov si, fcbs
        mov cx, 18
create: push cx
        mov dx, si
        mov ah, 16h
        int 21h
        or [0F000h], al
        add si, 37
        pop cx
        loop create
        mov si, fcbs
        mov cx, 18
write:  push cx
        mov dx, si
        mov ah, 1Ah
        add dx, 1               ; the record written is the FCB's own name
        int 21h
        mov word [si+FCB_RECSIZE], 11
        mov dx, si
        mov ah, 15h
        int 21h
        or [0F000h+1], al
        mov dx, si
        mov ah, 10h
        int 21h
        add si, 37
        pop cx
        loop write
        jmp park
fcbs:
%assign i 0
%rep 18
        db 0, 'F', '0' + i / 10, '0' + i % 10, '     TXT'
        times 25 db 0
%assign i i + 1
%endrep
)";
    FcbGuest g(source);
    ASSERT_FALSE(g.s->ended()) << g.s->failure();
    EXPECT_EQ(g.byte(0), 0) << "every create";
    EXPECT_EQ(g.byte(1), 0) << "every write";
    for (int i = 0; i < 18; ++i) {
        std::string name = "F" + std::to_string(i / 10) + std::to_string(i % 10);
        EXPECT_EQ(g.file(name + ".TXT"), name + "     TXT") << name;
    }
}
