// The aliases of host names that are not 8.3 names: the numbering of a
// folder's names as a table of the names that break simple schemes, its
// stability, the aliases in use through a headless session (the
// interpreter's DIR, TYPE, CD, REN, DEL and COPY, programs run by alias
// paths) and a guest program's attribute calls, and the aliases a machine
// keeps while the folder changes under a command or a program's search,
// with the host files read back afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "command/command_interpreter.h"
#include "host/headless_driver.h"
#include "host/session.h"
#include "platform/machine.h"
#include "platform/dos_aliases.h"
#include "tests/command/batch_result.h"
#include "tests/platform/guest_support.h"
#include "tests/test_support.h"

namespace {

struct RegisterInterpreter {
    RegisterInterpreter() { registerCommandInterpreter(); }
} registerInterpreter;

// "DOSNAME=hostname" for each entry, in the listing's order.
std::string listing(const std::vector<HostEntry>& entries) {
    std::string out;
    for (const HostEntry& e : entries) out += (out.empty() ? "" : " ") + e.dosName + "=" + e.hostName;
    return out;
}

std::vector<std::string> hostNamesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A guest program that prints its word.
void writeSayingCom(const std::string& hostPath, const std::string& word) {
    assembleNasmAt(hostPath, "org 100h\n mov ah, 9\n mov dx, text\n int 21h\n mov ax, 4C00h\n int 21h\n"
                             "text: db '" + word + "', 13, 10, '$'\n");
}

// The drive of the session tests: two programs of one basis, a folder with
// a program and a file, a long name whose natural alias is a real file,
// a long extension, a hidden host name, a name in another code page and
// one that is no UTF-8.
void makeLongNameDrive(const TempDir& dir) {
    writeSayingCom(dir.file("Mandelbrot-Viewer.com"), "viewer");
    writeSayingCom(dir.file("Mandelbrot-Zoom.com"), "zoom");
    std::filesystem::create_directory(dir.file("My Game"));
    writeSayingCom(dir.file("My Game/Play Now.com"), "playing");
    writeHostFile(dir.file("My Game/save slot 1.dat"), std::string("slot\r\n"));
    writeHostFile(dir.file("LONGNA~1.TXT"), std::string("real\r\n"));
    writeHostFile(dir.file("Long name.txt"), std::string("long\r\n"));
    writeHostFile(dir.file("readme.text"), std::string("read me\r\n"));
    writeHostFile(dir.file(".profile"), std::string("hidden\r\n"));
    writeHostFile(dir.file("Caf\xC3\xA9 menu.txt"), std::string("menu\r\n"));
    writeHostFile(dir.file("\xFF" "bad.txt"), std::string("bad\r\n"));
    writeHostFile(dir.file("ONE.TXT"), std::string("one\r\n"));
}

// Three programs of one basis, MANDEL~1..3.COM in this order, another
// extension of the basis, and a file no pattern of the tests names.
void makeMandelbrotFolder(const TempDir& dir, const std::string& folder = "") {
    std::string at = folder.empty() ? "" : folder + "/";
    if (!folder.empty()) std::filesystem::create_directory(dir.file(folder));
    writeSayingCom(dir.file(at + "Mandelbrot-Viewer.com"), "viewer");
    writeSayingCom(dir.file(at + "Mandelbrot-Zoom.com"), "zoom");
    writeSayingCom(dir.file(at + "Mandelbrot-Zz.com"), "zz");
    writeSayingCom(dir.file(at + "Mandelbrot-Viewer.exe"), "not a program");
    writeHostFile(dir.file(at + "KEEP.TXT"), std::string("keep\r\n"));
}

std::string runBatch(const TempDir& dir, const std::string& batch) {
    writeHostFile(dir.file("T.BAT"), "@ECHO OFF\r\n" + batch);
    Session s(headlessSettings(dir));
    s.start("COMMAND.COM", " /C T.BAT");
    HeadlessDriver(s).idle();
    EXPECT_TRUE(s.ended()) << s.consoleOutput();
    return s.consoleOutput();
}

}  // namespace

// ---------------------------------------------------------------- numbering

TEST(dosAliases, aFolderOfNamesThatBreakSimpleSchemes) {
    struct Case {
        const char* what;
        std::vector<std::string> hostNames;
        const char* listed;   // DOSNAME=hostname in DOS name order
    } cases[] = {
        {"one basis, numbered in the host names' byte order",
         {"Mandelbrot-Zoom.com", "Mandelbrot-Viewer.com"},
         "MANDEL~1.COM=Mandelbrot-Viewer.com MANDEL~2.COM=Mandelbrot-Zoom.com"},
        {"the same first six letters, other extensions: each counts alone",
         {"Mandelbrot-Viewer.com", "Mandelbrot-Viewer.exe"},
         "MANDEL~1.COM=Mandelbrot-Viewer.com MANDEL~1.EXE=Mandelbrot-Viewer.exe"},
        {"other bases that meet in their first six letters",
         {"MandelXY-a.com", "MandelZZ-b.com"},
         "MANDEL~1.COM=MandelXY-a.com MANDEL~2.COM=MandelZZ-b.com"},
        {"dots inside: the last one starts the extension", {"my.game.v2.exe"}, "MYGAME~1.EXE=my.game.v2.exe"},
        {"trailing dots and blanks are no part of the name",
         {"NOTES", "notes.", "notes. ", "a.b."},
         "A~1.B=a.b. NOTES=NOTES NOTES~1=notes. NOTES~2=notes. "},
        {"a leading dot", {".profile", ".config.json"}, "CONFIG~1.JSO=.config.json PROFIL~1=.profile"},
        {"blanks", {"My Letter.doc", "a b c.txt"}, "ABC~1.TXT=a b c.txt MYLETT~1.DOC=My Letter.doc"},
        {"the natural alias is a real file, in either case",
         {"Long name.txt", "LONGNA~1.TXT", "other name.txt", "othern~1.txt"},
         "LONGNA~1.TXT=LONGNA~1.TXT LONGNA~2.TXT=Long name.txt OTHERN~1.TXT=othern~1.txt OTHERN~2.TXT=other name.txt"},
        {"a long extension is cut to three", {"readme.text", "README.TXT"},
         "README.TXT=README.TXT README~1.TEX=readme.text"},
        {"bytes DOS refuses in a name become _", {"a+b=c[1].txt", "x;y,z"},
         "A_B_C_~1.TXT=a+b=c[1].txt X_Y_Z~1=x;y,z"},
        {"CP437 characters keep their CP437 form",
         {"Caf\xC3\xA9 menu.txt"},
         "CAF\x82ME~1.TXT=Caf\xC3\xA9 menu.txt"},
        {"characters CP437 lacks and bytes that are no UTF-8 become _",
         {"\xE6\x97\xA5\xE6\x9C\xAC.txt", "\xFF" "bad.txt", "ok\xC3"},
         "OK_~1=ok\xC3 _BAD~1.TXT=\xFF" "bad.txt __~1.TXT=\xE6\x97\xA5\xE6\x9C\xAC.txt"},
        {"nothing left of the name", {"...", " "}, "_~1=  _~2=..."},
        // An 8.3 name in another case is the same DOS name: the first in
        // byte order is seen, the other not, as before there were aliases.
        {"names that differ only in case", {"a.txt", "A.TXT", "Data.txt", "data.txt"},
         "A.TXT=A.TXT DATA.TXT=Data.txt"},
        {"a folder's own entries are passed over", {".", "..", "x"}, "X=x"},
    };
    for (const Case& c : cases) EXPECT_EQ(listing(dosEntriesOf(c.hostNames)), c.listed) << c.what;
}

// Past ~9 the tail takes a letter of the basis, past ~99 two.
TEST(dosAliases, threeHundredNamesOfOneBasis) {
    std::vector<std::string> names;
    for (int i = 0; i < 300; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "Mandelbrot-%03d.com", i);
        names.push_back(name);
    }
    std::vector<HostEntry> entries = dosEntriesOf(names);
    ASSERT_EQ(entries.size(), 300u);
    std::set<std::string> dosNames;
    for (const HostEntry& e : entries) dosNames.insert(e.dosName);
    EXPECT_EQ(dosNames.size(), 300u);
    struct Expected {
        int index;
        const char* dosName;
    } expected[] = {{0, "MANDEL~1.COM"}, {8, "MANDEL~9.COM"}, {9, "MANDE~10.COM"}, {98, "MANDE~99.COM"},
                    {99, "MAND~100.COM"}, {299, "MAND~300.COM"}};
    for (const Expected& x : expected) {
        const HostEntry* e = entryOfDosName(entries, x.dosName);
        ASSERT_NE(e, nullptr) << x.dosName;
        EXPECT_EQ(e->hostName, names[x.index]) << x.dosName;
    }
}

// The same names in any order, or read from the host folder, give the same
// aliases: what every session and every host tool sees.
TEST(dosAliases, aPureFunctionOfTheFolderNames) {
    std::vector<std::string> names = {"Mandelbrot-Viewer.com", "Mandelbrot-Zoom.com", "MANDEL~2.COM",
                                      "Mandelbrot-Alpha.com",  "My Game",             "readme.text",
                                      "README~1.TEX",          ".profile",            "ZOOM.COM"};
    std::string first = listing(dosEntriesOf(names));
    EXPECT_EQ(first,
              "MANDEL~1.COM=Mandelbrot-Alpha.com MANDEL~2.COM=MANDEL~2.COM MANDEL~3.COM=Mandelbrot-Viewer.com "
              "MANDEL~4.COM=Mandelbrot-Zoom.com MYGAME~1=My Game PROFIL~1=.profile README~1.TEX=README~1.TEX "
              "README~2.TEX=readme.text ZOOM.COM=ZOOM.COM");
    std::mt19937 shuffle(7);
    for (int i = 0; i < 5; ++i) {
        std::shuffle(names.begin(), names.end(), shuffle);
        EXPECT_EQ(listing(dosEntriesOf(names)), first);
    }
    TempDir dir;
    for (const std::string& n : names) writeHostFile(dir.file(n), std::string());
    EXPECT_EQ(listing(dosEntriesOfHostFolder(dir.path())), first);
}

// What a machine showed before stays: a name that is gone frees its alias,
// the survivors keep theirs, and new long names take the lowest numbers
// free of every alias kept and every real name.
TEST(dosAliases, numberingThatKeepsWhatWasShown) {
    struct Case {
        const char* what;
        std::vector<HostEntry> shown;
        std::vector<std::string> hostNames;
        const char* listed;
    } cases[] = {
        {"nothing shown is the fresh numbering",
         {},
         {"Mandelbrot-Zoom.com", "Mandelbrot-Zz.com"},
         "MANDEL~1.COM=Mandelbrot-Zoom.com MANDEL~2.COM=Mandelbrot-Zz.com"},
        {"the first of a basis gone: the others keep their numbers",
         {{"MANDEL~1.COM", "Mandelbrot-Viewer.com"}, {"MANDEL~2.COM", "Mandelbrot-Zoom.com"},
          {"MANDEL~3.COM", "Mandelbrot-Zz.com"}},
         {"Mandelbrot-Zoom.com", "Mandelbrot-Zz.com"},
         "MANDEL~2.COM=Mandelbrot-Zoom.com MANDEL~3.COM=Mandelbrot-Zz.com"},
        {"new names take the lowest numbers free, whatever their byte order",
         {{"MANDEL~2.COM", "Mandelbrot-Zoom.com"}, {"MANDEL~3.COM", "Mandelbrot-Zz.com"}},
         {"Mandelbrot-Zzz.com", "Mandelbrot-Zoom.com", "Mandelbrot-Alpha.com", "Mandelbrot-Zz.com",
          "Mandelbrot-Beta.com"},
         "MANDEL~1.COM=Mandelbrot-Alpha.com MANDEL~2.COM=Mandelbrot-Zoom.com MANDEL~3.COM=Mandelbrot-Zz.com "
         "MANDEL~4.COM=Mandelbrot-Beta.com MANDEL~5.COM=Mandelbrot-Zzz.com"},
        {"a new name passes over a real name as a fresh numbering does",
         {{"MANDEL~3.COM", "Mandelbrot-Zz.com"}},
         {"Mandelbrot-Zz.com", "MANDEL~1.COM", "Mandelbrot-New.com"},
         "MANDEL~1.COM=MANDEL~1.COM MANDEL~2.COM=Mandelbrot-New.com MANDEL~3.COM=Mandelbrot-Zz.com"},
        // Only a host program can make such a file; the file is the name's.
        {"a real file that came with a kept alias's name takes it",
         {{"MANDEL~1.COM", "Mandelbrot-Viewer.com"}, {"MANDEL~2.COM", "Mandelbrot-Zoom.com"}},
         {"Mandelbrot-Viewer.com", "Mandelbrot-Zoom.com", "mandel~1.com"},
         "MANDEL~1.COM=mandel~1.com MANDEL~2.COM=Mandelbrot-Zoom.com MANDEL~3.COM=Mandelbrot-Viewer.com"},
        {"past ~9 a kept alias keeps its shortened basis",
         {{"MANDE~10.COM", "Mandelbrot-10.com"}},
         {"Mandelbrot-10.com", "Mandelbrot-11.com"},
         "MANDEL~1.COM=Mandelbrot-11.com MANDE~10.COM=Mandelbrot-10.com"},
    };
    for (const Case& c : cases) EXPECT_EQ(listing(dosEntriesOf(c.hostNames, c.shown)), c.listed) << c.what;
}

// ---------------------------------------------------------------- in use

TEST(dosAliases, listedRunAndReadThroughTheInterpreter) {
    TempDir dir;
    makeLongNameDrive(dir);
    std::string out = runBatch(dir,
                               "DIR /B /ON\r\nECHO --\r\nDIR /B /AH\r\nECHO --\r\n"
                               "MANDEL~1\r\nMANDEL~2.COM\r\n"
                               "CD MYGAME~1\r\nCD\r\nPLAYNO~1\r\nTYPE SAVESL~1.DAT\r\nCD \\\r\n"
                               "MYGAME~1\\PLAYNO~1.COM\r\nC:\\MYGAME~1\\PLAYNO~1\r\n"
                               "TYPE LONGNA~1.TXT\r\nTYPE LONGNA~2.TXT\r\nTYPE README~1.TEX\r\nTYPE PROFIL~1\r\n"
                               "TYPE CAF\x82ME~1.TXT\r\nTYPE _BAD~1.TXT\r\nTYPE LONGNAME.TXT\r\n");
    expectBatchResult("listed, run and read", out, dir,
                      {{"CAF\x82ME~1.TXT\r\nLONGNA~1.TXT\r\nLONGNA~2.TXT\r\nMANDEL~1.COM\r\nMANDEL~2.COM\r\n"
                        "MYGAME~1\r\nONE.TXT\r\nREADME~1.TEX\r\nT.BAT\r\n_BAD~1.TXT\r\n--\r\nPROFIL~1\r\n--\r\n",
                        "viewer\r\nzoom\r\n", "C:\\MYGAME~1\r\nplaying\r\nslot\r\n", "playing\r\nplaying\r\n",
                        "real\r\nlong\r\nread me\r\nhidden\r\nmenu\r\nbad\r\n", "File not found"},
                       {"Bad command", "Invalid directory"},
                       {}});
}

TEST(dosAliases, changedThroughTheInterpreter) {
    TempDir dir;
    makeLongNameDrive(dir);
    std::string out = runBatch(dir,
                               "REN MANDEL~2.COM ZOOM.COM\r\n"
                               "REN ONE.TXT MANDEL~1.COM\r\n"
                               "DEL README~1.TEX\r\n"
                               "COPY ONE.TXT LONGNA~2.TXT\r\n"
                               "REN MYGAME~1\\SAVESL~1.DAT SLOT1.DAT\r\n"
                               "COPY ONE.TXT NEWLONGNAME.TEXT\r\n"
                               "ZOOM\r\nMANDEL~1\r\n");
    expectBatchResult("changed", out, dir,
                      {{"Duplicate file name or file not found\r\n", "zoom\r\nviewer\r\n"},
                       {"Bad command"},
                       {{"Long name.txt", "one\r\n"}, {"LONGNA~1.TXT", "real\r\n"}, {"My Game/SLOT1.DAT", "slot\r\n"},
                        {"ONE.TXT", "one\r\n"}, {"NEWLONGN.TEX", "one\r\n"}}});
    // A rename to an 8.3 name gives the host file that name; nothing DOS
    // made has a long name, and what it replaced kept its own.
    EXPECT_EQ(hostNamesIn(dir.path()),
              (std::vector<std::string>{".profile", "Caf\xC3\xA9 menu.txt", "LONGNA~1.TXT", "Long name.txt",
                                        "Mandelbrot-Viewer.com", "My Game", "NEWLONGN.TEX", "ONE.TXT", "T.BAT",
                                        "ZOOM.COM", "\xFF" "bad.txt"}));
    EXPECT_EQ(hostNamesIn(dir.file("My Game")), (std::vector<std::string>{"Play Now.com", "SLOT1.DAT"}));
}

// 43h through a guest: the folder alias is a directory, the leading dot
// the hidden attribute, which a program may hand back but not clear.
TEST(dosAliases, attributesByAlias) {
    GuestRun g;
    makeLongNameDrive(g.drive);
    assembleCom(g.drive, "PROG.COM", R"(
start:  mov si, names
.next:  cmp byte [si], 0
        je .sets
        mov dx, si
        mov ax, 4300h
        int 21h
        call report
.skip:  lodsb
        or al, al
        jnz .skip
        jmp .next
.sets:  mov dx, secret
        mov ax, 4301h
        mov cx, 2
        int 21h
        call report
        mov dx, secret
        mov ax, 4301h
        xor cx, cx
        int 21h
        call report
        mov ax, 4C00h
        int 21h
; CL as two hex digits, or E and the error in AL, then a blank
report: jnc .ok
        mov cl, al
        mov dl, 'E'
        mov ah, 2
        int 21h
.ok:    mov al, cl
        shr al, 4
        call digit
        mov al, cl
        and al, 0Fh
        call digit
        mov dl, ' '
        mov ah, 2
        int 21h
        ret
digit:  add al, '0'
        cmp al, '9'
        jbe .put
        add al, 7
.put:   mov dl, al
        mov ah, 2
        int 21h
        ret
names:  db 'PROFIL~1', 0, 'MYGAME~1', 0, 'LONGNA~2.TXT', 0, 'MYGAME~1\SAVESL~1.DAT', 0, 'MANDEL~3.COM', 0, 0
secret: db 'profil~1', 0
)");
    Session& s = g.start("PROG.COM");
    ASSERT_TRUE(s.ended()) << s.consoleOutput();
    EXPECT_EQ(s.consoleOutput(), "02 10 00 00 E02 02 E05 ");
}

// ---------------------------------------------------------------- kept while the machine runs

// DEL lists the matches first and deletes them one by one, so each name
// must still be the file it was when listed, or it deletes a file that was
// not asked for and leaves one that was.
TEST(dosAliases, wildcardDeletesTakeTheFilesListed) {
    struct Case {
        const char* what;
        const char* batch;
        const char* answers;              // what DEL /P reads from ANSWERS.TXT; null: no such file
        std::vector<std::string> left;    // the host names afterwards
    } cases[] = {
        {"every match", "DEL MANDEL~?.COM\r\n", nullptr,
         {"KEEP.TXT", "Mandelbrot-Viewer.exe", "T.BAT"}},
        {"yes, yes, no: the third stays", "TYPE ANSWERS.TXT | DEL /P MANDEL~?.COM\r\n", "Y\r\nY\r\nN\r\n",
         {"ANSWERS.TXT", "KEEP.TXT", "Mandelbrot-Viewer.exe", "Mandelbrot-Zz.com", "T.BAT"}},
        {"yes, no, yes: the second stays", "TYPE ANSWERS.TXT | DEL /P MANDEL~?.COM\r\n", "Y\r\nN\r\nY\r\n",
         {"ANSWERS.TXT", "KEEP.TXT", "Mandelbrot-Viewer.exe", "Mandelbrot-Zoom.com", "T.BAT"}},
    };
    for (const Case& c : cases) {
        TempDir dir;
        makeMandelbrotFolder(dir);
        if (c.answers) writeHostFile(dir.file("ANSWERS.TXT"), std::string(c.answers));
        std::string out = runBatch(dir, c.batch);
        EXPECT_EQ(out.find("Access denied"), std::string::npos) << c.what << "\n" << out;
        EXPECT_EQ(hostNamesIn(dir.path()), c.left) << c.what << "\n" << out;
    }
}

// A program that deletes each file as its search finds it: find-next hands
// back names made at find-first, which must still name those files.
TEST(dosAliases, aSearchThatDeletesWhatItFinds) {
    GuestRun g;
    makeMandelbrotFolder(g.drive);
    assembleCom(g.drive, "PROG.COM", R"(
start:  mov dx, dta
        mov ah, 1Ah
        int 21h
        mov dx, pattern
        xor cx, cx
        mov ah, 4Eh
        int 21h
        jc .done
; the name found, then D when its delete went through, E when it failed
.each:  mov si, dta + 1Eh
.name:  lodsb
        or al, al
        jz .del
        mov dl, al
        mov ah, 2
        int 21h
        jmp .name
.del:   mov dx, dta + 1Eh
        mov ah, 41h
        int 21h
        mov dl, 'D'
        jnc .said
        mov dl, 'E'
.said:  mov ah, 2
        int 21h
        mov dl, ' '
        int 21h
        mov ah, 4Fh
        int 21h
        jnc .each
.done:  mov ax, 4C00h
        int 21h
pattern: db 'MANDEL~?.COM', 0
dta:    times 43 db 0
)");
    Session& s = g.start("PROG.COM");
    ASSERT_TRUE(s.ended()) << s.consoleOutput();
    EXPECT_EQ(s.consoleOutput(), "MANDEL~1.COMD MANDEL~2.COMD MANDEL~3.COMD ");
    EXPECT_EQ(hostNamesIn(g.drive.path()),
              (std::vector<std::string>{"KEEP.TXT", "Mandelbrot-Viewer.exe", "PROG.COM"}));
}

// A rename out of a basis leaves the other aliases as they were for the
// rest of the machine's run; a new machine numbers the folder afresh, as
// zbcheck does.
TEST(dosAliases, aRenameLeavesTheOtherAliases) {
    TempDir dir;
    makeMandelbrotFolder(dir);
    std::string out = runBatch(dir, "MANDEL~2\r\nREN MANDEL~1.COM VIEWER.COM\r\nMANDEL~2\r\nMANDEL~3\r\nVIEWER\r\n"
                                    "ECHO --\r\nDIR /B /ON MANDEL~?.COM\r\n");
    EXPECT_EQ(out, "zoom\r\nzoom\r\nzz\r\nviewer\r\n--\r\nMANDEL~2.COM\r\nMANDEL~3.COM\r\n");
    EXPECT_TRUE(std::filesystem::exists(dir.file("VIEWER.COM")));

    std::string fresh = runBatch(dir, "DIR /B /ON MANDEL~?.COM\r\nMANDEL~1\r\nMANDEL~2\r\n");
    EXPECT_EQ(fresh, "MANDEL~1.COM\r\nMANDEL~2.COM\r\nzoom\r\nzz\r\n");
    const std::vector<HostEntry> tool = dosEntriesOfHostFolder(dir.path());
    const HostEntry* first = entryOfDosName(tool, "MANDEL~1.COM");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->hostName, "Mandelbrot-Zoom.com");
}

// The machine keeps only a few folder listings; a folder it changed keeps
// its aliases after its listing has made room for the listings of others.
TEST(dosAliases, keptPastTheKeptListings) {
    TempDir dir;
    makeMandelbrotFolder(dir, "FRACT");
    std::string batch = "DEL FRACT\\MANDEL~1.COM\r\n";
    for (std::size_t i = 0; i <= kKeptListings; ++i) {
        std::string folder = "D" + std::to_string(i);
        std::filesystem::create_directory(dir.file(folder));
        writeHostFile(dir.file(folder + "/X.TXT"), std::string("x"));
        batch += "IF EXIST " + folder + "\\X.TXT ECHO " + folder + "\r\n";
    }
    batch += "FRACT\\MANDEL~2\r\nFRACT\\MANDEL~3\r\nTYPE FRACT\\MANDEL~1.COM\r\n";
    std::string out = runBatch(dir, batch);
    std::string last = "D" + std::to_string(kKeptListings) + "\r\n";
    expectBatchResult("kept past the kept listings", out, dir, {{last, "zoom\r\nzz\r\n", "File not found"}, {}, {}});
}

// The same for a folder listed again once it had settled after the change,
// whose listing is then as current as it is renumbered.
TEST(dosAliases, keptPastTheKeptListingsOnceSettled) {
    GuestRun g;
    std::filesystem::create_directory(g.drive.file("FRACT"));
    writeHostFile(g.drive.file("FRACT/Mandelbrot-Viewer.txt"), std::string("viewer"));
    writeHostFile(g.drive.file("FRACT/Mandelbrot-Zoom.txt"), std::string("zoom"));
    writeHostFile(g.drive.file("FRACT/Mandelbrot-Zz.txt"), std::string("zz"));
    std::string others;
    for (std::size_t i = 0; i <= kKeptListings; ++i) {
        std::string folder = "D" + std::to_string(i);
        std::filesystem::create_directory(g.drive.file(folder));
        writeHostFile(g.drive.file(folder + "/X.TXT"), std::string("x"));
        others += "'" + folder + "\\X.TXT', 0, ";
    }
    assembleCom(g.drive, "PROG.COM", R"(
start:  mov dx, first
        mov ah, 41h
        int 21h
        mov dx, second
        call touch
        xor ah, ah
        int 16h
        mov dx, second
        call touch
        mov si, others
.other: cmp byte [si], 0
        je .last
        mov dx, si
        call touch
.skip:  lodsb
        or al, al
        jnz .skip
        jmp .other
; what the second alias names now, or E
.last:  mov dx, second
        mov ax, 3D00h
        int 21h
        jc .fail
        mov bx, ax
        mov dx, buffer
        mov cx, 16
        mov ah, 3Fh
        int 21h
        mov cx, ax
        push bx
        mov bx, 1
        mov ah, 40h
        int 21h
        pop bx
        mov ah, 3Eh
        int 21h
        jmp .end
.fail:  mov dl, 'E'
        mov ah, 2
        int 21h
.end:   mov ax, 4C00h
        int 21h
; opens and closes the file named at DX, so that DOS lists its folder
touch:  mov ax, 3D00h
        int 21h
        jc .out
        mov bx, ax
        mov ah, 3Eh
        int 21h
.out:   ret
first:  db 'FRACT\MANDEL~1.TXT', 0
second: db 'FRACT\MANDEL~2.TXT', 0
others: db )" + others + R"(0
buffer: times 16 db 0
)");
    Session& s = g.start("PROG.COM");
    ASSERT_FALSE(s.ended()) << s.consoleOutput();
    ASSERT_FALSE(std::filesystem::exists(g.drive.file("FRACT/Mandelbrot-Viewer.txt")));
    std::filesystem::last_write_time(g.drive.file("FRACT"),
                                     std::filesystem::file_time_type::clock::now() - std::chrono::minutes(5));
    g.user->key("Enter");
    ASSERT_TRUE(s.ended()) << s.consoleOutput();
    EXPECT_EQ(s.consoleOutput(), "zoom");
}
