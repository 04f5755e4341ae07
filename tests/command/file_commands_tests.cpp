// The interpreter's file commands through headless sessions: COPY with
// "+", wildcards and its two modes, DEL with its question, REN, MD, RD and
// DIR's wide and paged listings, each checked on the screen and on the
// files left; and the DOS services' rules holding for them (a host program
// or a read-only file is not written, renamed or deleted).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "command/command_interpreter.h"
#include "host/headless_driver.h"
#include "host/session.h"
#include "tests/command/batch_result.h"
#include "tests/test_support.h"

namespace {

// The constructor runs during static initialization, ahead of the tests, so COMMAND.COM is already
// registered when a session starts it by name.
struct RegisterInterpreter {
    RegisterInterpreter() { registerCommandInterpreter(); }
} registerInterpreter;

// The hex escape stops at the j because that is no hex digit; junk beginning with a to f would be
// swallowed into the escape. The 10 bytes are 5 of text, 1 end mark and 4 of junk, and the
// listings below expect exactly these sizes.
const std::string ONE = "one\r\n\x1Ajunk";   // a text file with bytes after its end mark
const std::string TWO = "two\r\n";
// Lines end in a bare LF, which TYPE and COPY must leave as it is; 10 + 8 bytes give the 18 that
// DIR sorts by.
const std::string HOST_SCRIPT = "#!/bin/sh\necho hi\n";

// A batch file and what it must leave: its screen lines in order, lines
// that must not show, files with their bytes and files that must be gone.
struct FileCase {
    const char* what;
    // Holds the commands without the leading @ECHO OFF, which runCase puts in front.
    std::string batch;
    // Each entry is searched for from the end of the one before, so a repeated text needs its own
    // second occurrence. An entry may span several lines, and then nothing may stand between them.
    std::vector<std::string> shown;
    // These are looked for in the whole output, not just after the last shown text.
    std::vector<std::string> notShown;
    // Names here and in gone are host paths, so they use "/" and the upper case the files have on
    // disk, even where the batch types lower case.
    std::map<std::string, std::string> left;
    std::vector<std::string> gone;
};

// The drive every case starts from: ONE.TXT, TWO.TXT, C.DOC, SUB\A.TXT,
// SUB\B.TXT, a host program HOST.SH and a read-only LOCKED.TXT.
void makeDrive(const TempDir& dir) {
    writeHostFile(dir.file("ONE.TXT"), ONE);
    writeHostFile(dir.file("TWO.TXT"), TWO);
    writeHostFile(dir.file("C.DOC"), std::string("c\r\n"));
    std::filesystem::create_directory(dir.file("SUB"));
    writeHostFile(dir.file("SUB/A.TXT"), std::string("a\r\n"));
    writeHostFile(dir.file("SUB/B.TXT"), std::string("b\r\n"));
    writeHostFile(dir.file("HOST.SH"), HOST_SCRIPT);
    // The run bit together with the "#!" at its start makes this a host program rather than plain
    // data.
    chmod(dir.file("HOST.SH").c_str(), 0755);
    writeHostFile(dir.file("LOCKED.TXT"), std::string("locked"));
    // The mode is set after the bytes are written, since the file can no longer be opened for
    // writing in the ordinary way afterwards.
    chmod(dir.file("LOCKED.TXT").c_str(), 0444);
}

// Each case gets a drive of its own, so cases may delete or overwrite freely and their order does
// not matter.
void runCase(const FileCase& c) {
    TempDir dir;
    makeDrive(dir);
    // With the echo off the commands stay off the screen; otherwise a notShown text such as
    // ONE.TXT would match the command that names it. T.BAT lies in the root, so root listings
    // include it as well.
    writeHostFile(dir.file("T.BAT"), "@ECHO OFF\r\n" + c.batch);
    Session s(headlessSettings(dir));
    s.start("COMMAND.COM", " /C T.BAT");
    HeadlessDriver(s).idle();
    // A batch still waiting for a key has not ended and stops here. The ASSERT leaves only this
    // function, so the caller's loop goes on with its next case.
    ASSERT_TRUE(s.ended()) << c.what << ": " << s.consoleOutput();
    // A fatal failure inside this call returns only from the helper, so the files in gone are
    // still checked.
    expectBatchResult(c.what, s.consoleOutput(), dir, {c.shown, c.notShown, c.left});
    for (const std::string& name : c.gone) EXPECT_FALSE(std::filesystem::exists(dir.file(name))) << c.what << ": " << name;
}

// An interactive interpreter on the same drive, for tests that must answer a question midway. The
// members are destroyed in reverse order: the driver goes before the session it refers to, and the
// session before its folder. Keep the declarations in this order.
struct Shell {
    TempDir dir;
    std::unique_ptr<Session> session;
    std::unique_ptr<HeadlessDriver> user;
    Shell() {
        // The drive is filled before the session exists; the pointers let the session and driver
        // be built here in the body, after this step.
        makeDrive(dir);
        session = std::make_unique<Session>(headlessSettings(dir));
        user = std::make_unique<HeadlessDriver>(*session);
        session->start("COMMAND.COM");
        user->idle();
    }
    void line(std::string_view typed) {
        user->type(typed);
        user->key("Enter");
    }
    // An offset into the console text, not a screen position, so it stays valid while the screen
    // scrolls.
    std::size_t mark() const { return session->consoleOutput().size(); }
    // Returns a copy up to the present moment, so a test must call it again after each key to see
    // what was added. The echo of typed lines is part of the text.
    std::string since(std::size_t mark) const { return session->consoleOutput().substr(mark); }
};

}  // namespace

// The pairs to compare are the modes. ONE.TXT copied plainly keeps its 10 bytes; with /A before
// it, it is cut at the end mark and the copy gets a new one, "one\r\n\x1A"; with /A after the
// source and /B after the destination it is cut but gets no mark, leaving 5 bytes.
TEST(fileCommands, copy) {
    // A copy onto itself must leave all 10 bytes, so it has to be noticed before the destination
    // is emptied. When TWO.TXT is a later source and also the destination, its 5 bytes are lost,
    // yet the copy counts as one. In the error case X.TXT must not exist, so bad parameters are
    // refused before anything is created.
    const FileCase cases[] = {
        // Sources joined by "+" are text: each ends at its Ctrl-Z, and the
        // result gets one.
        {"+ in text mode",
         "COPY ONE.TXT+TWO.TXT BOTH.TXT\r\n",
         {"ONE.TXT\r\nTWO.TXT\r\n        1 file(s) copied\r\n"},
         {},
         {{"BOTH.TXT", "one\r\ntwo\r\n\x1A"}},
         {}},
        {"+ in binary mode",
         "copy /b one.txt + two.txt bin.txt\r\n",
         {"        1 file(s) copied\r\n"},
         {},
         {{"BIN.TXT", ONE + TWO}},
         {}},
        {"a plain copy is binary and shows no names",
         "COPY ONE.TXT C1.TXT\r\nCOPY /A ONE.TXT A1.TXT\r\nCOPY ONE.TXT /A A2.TXT /B\r\n",
         {"        1 file(s) copied\r\n        1 file(s) copied\r\n        1 file(s) copied\r\n"},
         {"ONE.TXT"},
         {{"C1.TXT", ONE}, {"A1.TXT", "one\r\n\x1A"}, {"A2.TXT", "one\r\n"}},
         {}},
        {"without a destination the first source gets the others",
         "COPY ONE.TXT+TWO.TXT\r\n",
         {"ONE.TXT\r\nTWO.TXT\r\n        1 file(s) copied\r\n"},
         {},
         {{"ONE.TXT", "one\r\ntwo\r\n\x1A"}},
         {}},
        {"a file onto itself",
         "COPY ONE.TXT ONE.TXT\r\nCOPY one.txt\r\nCOPY .\\ONE.TXT C:\\\r\n",
         {"File cannot be copied onto itself\r\n        0 file(s) copied\r\n",
          "File cannot be copied onto itself\r\n        0 file(s) copied\r\n",
          "File cannot be copied onto itself\r\n        0 file(s) copied\r\n"},
         {},
         {{"ONE.TXT", ONE}},
         {}},
        {"wildcards into a folder and by a pattern",
         "MD OUT\r\nCOPY SUB\\*.TXT OUT\r\nCOPY SUB\\*.TXT *.BAK\r\nCOPY SUB\\A.* OUT\\\r\n",
         {"SUB\\A.TXT\r\nSUB\\B.TXT\r\n        2 file(s) copied\r\n", "SUB\\A.TXT\r\nSUB\\B.TXT\r\n        2 file(s) copied\r\n",
          "SUB\\A.TXT\r\n        1 file(s) copied\r\n"},
         {},
         {{"OUT/A.TXT", "a\r\n"}, {"OUT/B.TXT", "b\r\n"}, {"A.BAK", "a\r\n"}, {"B.BAK", "b\r\n"}},
         {}},
        {"many files into one name are joined",
         "COPY SUB\\*.TXT ALL.TXT\r\n",
         {"SUB\\A.TXT\r\nSUB\\B.TXT\r\n        1 file(s) copied\r\n"},
         {},
         {{"ALL.TXT", "a\r\nb\r\n\x1A"}},
         {}},
        // The destination is made empty before the sources are read.
        {"a later source that is the destination",
         "COPY ONE.TXT+TWO.TXT TWO.TXT\r\n",
         {"ONE.TXT\r\nTWO.TXT\r\nContent of destination lost before copy\r\n        1 file(s) copied\r\n"},
         {},
         {{"TWO.TXT", "one\r\n\x1A"}},
         {}},
        {"errors",
         "COPY NOSUCH.TXT X.TXT\r\nCOPY\r\nCOPY ONE.TXT X.TXT Y.TXT\r\nCOPY ONE.TXT X.TXT /Q\r\n",
         {"File not found - NOSUCH.TXT\r\n        0 file(s) copied\r\n", "Required parameter missing\r\n",
          "Too many parameters\r\n", "Invalid switch - /Q\r\n"},
         {},
         {},
         {"X.TXT"}},
    };
    for (const FileCase& c : cases) runCase(c);
}

TEST(fileCommands, copyKeepsTheSourcesDateAndTime) {
    TempDir dir;
    makeDrive(dir);
    // 400 days back is far beyond the 24 hours used below to tell a new file from an old one.
    auto old = std::filesystem::last_write_time(dir.file("TWO.TXT")) - std::chrono::hours(24 * 400);
    std::filesystem::last_write_time(dir.file("TWO.TXT"), old);
    // TWO.TXT, the old file, comes first in the join, so a result that took its first source's
    // date would fail the check on NEW.TXT.
    writeHostFile(dir.file("T.BAT"), std::string("@COPY TWO.TXT KEPT.TXT\r\n@COPY TWO.TXT+ONE.TXT NEW.TXT\r\n"));
    Session s(headlessSettings(dir));
    s.start("COMMAND.COM", " /C T.BAT");
    HeadlessDriver(s).idle();
    ASSERT_TRUE(s.ended());
    // This overload throws when the file is missing, so a copy that was never made fails the test
    // here.
    auto kept = std::filesystem::last_write_time(dir.file("KEPT.TXT"));
    // DOS keeps times to two seconds.
    EXPECT_LE(std::chrono::abs(kept - old), std::chrono::seconds(2));
    // A joined file is new.
    EXPECT_GT(std::filesystem::last_write_time(dir.file("NEW.TXT")) - old, std::chrono::hours(24));
}

// Every way of writing is tried: copy, delete, rename, both redirections, and a join whose
// destination is its own first source. The bytes are compared afterwards, so an error message
// alone is not enough.
TEST(fileCommands, hostProgramsAndReadOnlyFilesAreNotChanged) {
    // In the read-only case DEL *.TXT must report LOCKED.TXT and still delete ONE.TXT and TWO.TXT:
    // one refused file does not stop the rest. The COPY has to come before it, as it needs
    // ONE.TXT.
    const FileCase cases[] = {
        {"a host program",
         "COPY ONE.TXT HOST.SH\r\nDEL HOST.SH\r\nREN HOST.SH X.SH\r\nECHO x > HOST.SH\r\nECHO y >> HOST.SH\r\n"
         "COPY TWO.TXT+ONE.TXT HOST.SH\r\nCOPY HOST.SH+TWO.TXT\r\n",
         {"File creation error\r\n        0 file(s) copied\r\n", "Access denied\r\n",
          "Duplicate file name or file not found\r\n", "File creation error\r\n", "File creation error\r\n",
          "File creation error\r\n        0 file(s) copied\r\n", "File creation error\r\n        0 file(s) copied\r\n"},
         {},
         {{"HOST.SH", HOST_SCRIPT}},
         {"X.SH"}},
        {"a read-only file",
         "COPY ONE.TXT LOCKED.TXT\r\nDEL LOCKED.TXT\r\nDEL *.TXT\r\nECHO x > LOCKED.TXT\r\n",
         {"File creation error\r\n        0 file(s) copied\r\n", "Access denied\r\n", "Access denied\r\n",
          "File creation error\r\n"},
         {},
         {{"LOCKED.TXT", "locked"}},
         {"ONE.TXT", "TWO.TXT"}},
        // Reading one is allowed.
        {"a host program read",
         "COPY HOST.SH COPY.TXT\r\nTYPE HOST.SH\r\n",
         {"        1 file(s) copied\r\n", "echo hi\n"},
         {},
         {{"COPY.TXT", HOST_SCRIPT}},
         {}},
    };
    for (const FileCase& c : cases) runCase(c);
}

TEST(fileCommands, delRenMdRd) {
    // In the pipe case a folder's name alone, DEL SUB, means all its files and asks the same
    // question as *.*. In the MD and RD case, the second MD NEW fails, RD NEW fails while INNER is
    // inside, then INNER and NEW go silently, and the last RD NEW fails because NEW is gone: one
    // creation error and two removal errors.
    const FileCase cases[] = {
        {"a wildcard that is not all asks nothing",
         "DEL *.TXT\r\nerase c.doc\r\n",
         {"Access denied\r\n"},   // LOCKED.TXT
         {"Are you sure"},
         {{"SUB/A.TXT", "a\r\n"}, {"LOCKED.TXT", "locked"}},
         {"ONE.TXT", "TWO.TXT", "C.DOC"}},
        // The question reads standard input, so a pipe can answer it.
        {"*.* answered through a pipe",
         "ECHO n| DEL SUB\\*.*\r\nECHO Y| DEL SUB\r\n",
         {"All files in directory will be deleted!\r\nAre you sure (Y/N)?",
          "All files in directory will be deleted!\r\nAre you sure (Y/N)?"},
         {},
         {{"ONE.TXT", ONE}},
         {"SUB/A.TXT", "SUB/B.TXT"}},
        {"DEL's errors",
         "DEL NOSUCH.TXT\r\nDEL NODIR\\X.TXT\r\nDEL\r\n",
         {"File not found\r\n", "Path not found\r\n", "Required parameter missing\r\n"},
         {},
         {},
         {}},
        {"REN",
         "REN ONE.TXT FIRST.TXT\r\nren sub\\*.txt *.bak\r\nREN NOSUCH.TXT X.TXT\r\nREN TWO.TXT C.DOC\r\n"
         "REN TWO.TXT SUB\\X.TXT\r\nREN TWO.TXT\r\n",
         {"Duplicate file name or file not found\r\nDuplicate file name or file not found\r\nInvalid parameter\r\n"
          "Required parameter missing\r\n"},
         {},
         {{"FIRST.TXT", ONE}, {"SUB/A.BAK", "a\r\n"}, {"SUB/B.BAK", "b\r\n"}, {"TWO.TXT", TWO}, {"C.DOC", "c\r\n"}},
         {"ONE.TXT", "SUB/A.TXT"}},
        {"MD and RD",
         "MD NEW\r\nMKDIR NEW\r\nMD NEW\\INNER\r\nRD NEW\r\nRD NEW\\INNER\r\nRMDIR NEW\r\nRD NEW\r\nMD\r\nRD\r\n",
         {"Unable to create directory\r\n", "Invalid path, not directory,\r\nor directory not empty\r\n",
          "Invalid path, not directory,\r\nor directory not empty\r\n", "Required parameter missing\r\n",
          "Required parameter missing\r\n"},
         {},
         {},
         {"NEW"}},
    };
    for (const FileCase& c : cases) runCase(c);
}

TEST(fileCommands, delOfAllFilesAsksFirst) {
    for (const char* answer : {"n", "y"}) {
        Shell sh;
        std::size_t mark = sh.mark();
        // The call returns with DEL still waiting at its question, so the lines typed next are
        // answers and not commands.
        sh.line("DEL SUB\\*.*");
        EXPECT_NE(sh.since(mark).find("All files in directory will be deleted!\r\nAre you sure (Y/N)?"),
                  std::string::npos);
        // Another answer is asked again.
        sh.line("maybe");
        // Neither a yes nor a no, so nothing may have been deleted yet.
        EXPECT_TRUE(std::filesystem::exists(sh.dir.file("SUB/A.TXT")));
        sh.line(answer);
        bool deleted = answer[0] == 'y';
        // Exactly one of the two must be true: after "y" deleted is true and the file must be
        // missing, after "n" it must still exist.
        EXPECT_NE(std::filesystem::exists(sh.dir.file("SUB/A.TXT")), deleted) << answer;
        EXPECT_NE(std::filesystem::exists(sh.dir.file("SUB/B.TXT")), deleted) << answer;
        EXPECT_TRUE(std::filesystem::exists(sh.dir.file("ONE.TXT"))) << answer;
    }
}

TEST(fileCommands, dirWideAndPaged) {
    Shell sh;
    std::size_t mark = sh.mark();
    sh.line("dir /w sub");
    std::string out = sh.since(mark);
    EXPECT_NE(out.find("\r\n Volume in drive C has no label\r\n Directory of C:\\SUB\r\n\r\n"), std::string::npos)
        << out;
    // Each name is padded to 16 columns, "[.]" with 13 blanks for example, except the last of the
    // row.
    EXPECT_NE(out.find("\r\n[.]             [..]            A.TXT           B.TXT\r\n"), std::string::npos) << out;
    // The entries "." and ".." are counted but add no bytes: 2 + 2 files, 3 + 3 bytes.
    EXPECT_NE(out.find("\r\n        4 file(s)            6 bytes\r\n"), std::string::npos) << out;
    EXPECT_NE(out.find(" bytes free\r\n"), std::string::npos) << out;

    // Numbering from 10 to 39 keeps each name at three characters. The files are written on the
    // host while the session runs, and the next DIR must see them.
    for (int i = 0; i < 30; ++i) writeHostFile(sh.dir.file("F" + std::to_string(10 + i) + ".TXT"), std::string("x"));
    mark = sh.mark();
    sh.line("DIR /P");
    out = sh.since(mark);
    // 23 lines of the listing, then the question.
    std::size_t question = out.find("Press any key to continue . . .");
    ASSERT_NE(question, std::string::npos) << out;
    // The first empty line after "Directory of" closes the heading; adding 4 steps over its two CR
    // LF pairs, so the heading's lines are not among the 23 counted.
    std::size_t listed = out.find("\r\n\r\n", out.find("Directory of")) + 4;
    EXPECT_EQ(std::count(out.begin() + long(listed), out.begin() + long(question), '\n'), 23) << out;
    // The closing totals must wait until the key is pressed.
    EXPECT_EQ(out.find("bytes free"), std::string::npos);
    sh.user->key("Space");
    out = sh.since(mark);
    EXPECT_NE(out.find("Press any key to continue . . .\r\n(continuing C:\\)\r\n"), std::string::npos) << out;
    // Five files and SUB from makeDrive plus the 30 new ones; the root has no "." or "..", and no
    // T.BAT is written here.
    EXPECT_NE(out.find("       36 file(s)"), std::string::npos) << out;
    EXPECT_NE(out.find(" bytes free\r\n"), std::string::npos) << out;
}

// ONE.TXT is 10 bytes, TWO.TXT 5, LOCKED.TXT 6, C.DOC 3, HOST.SH 18, and
// SUB's A.TXT and B.TXT 3 each.
TEST(fileCommands, dirSwitches) {
    // The "--" lines fence the listings: text running from one marker to the next proves that
    // nothing else was listed. For /OS, SUB comes first and then sizes 3, 5, 6, 10 and 18; T.BAT
    // is last because its 11 bytes of @ECHO OFF plus the commands exceed 18. /O-N sorts SUB among
    // the files by name, while plain /O puts it ahead of C.DOC. For /S the totals are 6 + 10 + 5 =
    // 21 and 3 + 3 = 6 bytes, together 27.
    const FileCase cases[] = {
        {"/B gives the names alone",
         "DIR /B /ON SUB\r\n",
         {"A.TXT\r\nB.TXT\r\n"},
         {"Volume", "Directory of", "bytes", "\r\n.\r\n", "\r\n..\r\n"},
         {},
         {}},
        {"/S lists each folder with a match, then the grand total",
         "DIR /S /ON *.TXT\r\n",
         {"\r\n Volume in drive C has no label\r\n Directory of C:\\\r\n\r\nLOCKED   TXT          6 ",
          "\r\nONE      TXT         10 ", "\r\nTWO      TXT          5 ",
          "\r\n        3 file(s)           21 bytes\r\n\r\n Directory of C:\\SUB\r\n\r\nA        TXT          3 ",
          "\r\n        2 file(s)            6 bytes\r\n\r\nTotal files listed:\r\n        5 file(s)           27 bytes\r\n",
          " bytes free\r\n"},
         {},
         {},
         {}},
        {"/S /B gives whole paths",
         "DIR /S /B /ON *.TXT\r\n",
         {"C:\\LOCKED.TXT\r\nC:\\ONE.TXT\r\nC:\\TWO.TXT\r\nC:\\SUB\\A.TXT\r\nC:\\SUB\\B.TXT\r\n"},
         {"Total"},
         {},
         {}},
        {"/O's orders, '-' reversing one",
         "ECHO --\r\nDIR /B /O-N\r\nECHO --\r\nDIR /B /OS\r\nECHO --\r\nDIR /B /OEN\r\nECHO --\r\nDIR /B /O\r\n",
         {"--\r\nTWO.TXT\r\nT.BAT\r\nSUB\r\nONE.TXT\r\nLOCKED.TXT\r\nHOST.SH\r\nC.DOC\r\n",
          "--\r\nSUB\r\nC.DOC\r\nTWO.TXT\r\nLOCKED.TXT\r\nONE.TXT\r\nHOST.SH\r\nT.BAT\r\n",
          "--\r\nSUB\r\nT.BAT\r\nC.DOC\r\nHOST.SH\r\nLOCKED.TXT\r\nONE.TXT\r\nTWO.TXT\r\n",
          "--\r\nSUB\r\nC.DOC\r\nHOST.SH\r\nLOCKED.TXT\r\nONE.TXT\r\nT.BAT\r\nTWO.TXT\r\n"},
         {},
         {},
         {}},
        // A host program is read-only to DOS.
        {"/A's attributes",
         "ECHO --\r\nDIR /B /AD\r\nECHO --\r\nDIR /B /A-D /ON\r\nECHO --\r\nDIR /B /A:R /ON\r\nECHO --\r\n"
         "DIR /A /ON SUB\r\n",
         {"--\r\nSUB\r\n--\r\nC.DOC\r\nHOST.SH\r\nLOCKED.TXT\r\nONE.TXT\r\nT.BAT\r\nTWO.TXT\r\n",
          "--\r\nHOST.SH\r\nLOCKED.TXT\r\n--\r\n", "\r\n        4 file(s)            6 bytes\r\n"},
         {},
         {},
         {}},
        {"/L and /W with the order",
         "DIR /B /L /ON SUB\r\nDIR /W /O-N /L SUB\r\n",
         {"a.txt\r\nb.txt\r\n", "\r\nb.txt           a.txt           [..]            [.]\r\n"},
         {},
         {},
         {}},
        // DIRCMD comes first, so the line's own switches win.
        {"DIRCMD's defaults and /-B",
         "SET DIRCMD=/B /ON\r\nDIR SUB\r\nDIR /-B SUB\r\n",
         {"A.TXT\r\nB.TXT\r\n", " Directory of C:\\SUB\r\n"},
         {},
         {},
         {}},
        {"DIR's errors",
         "DIR /Q\r\nDIR /AX\r\nDIR /OZ\r\nDIR /S NOSUCH.*\r\nDIR /B NOSUCH.*\r\n",
         {"Invalid switch - /Q\r\nInvalid switch - /AX\r\nInvalid switch - /OZ\r\n", "File not found\r\n",
          "File not found\r\n"},
         {"Total"},
         {},
         {}},
    };
    for (const FileCase& c : cases) runCase(c);
}

// The running totals must survive the pause in the middle of a folder.
TEST(fileCommands, dirSubfoldersPagedKeepTheirTotals) {
    Shell sh;
    for (int i = 0; i < 30; ++i) writeHostFile(sh.dir.file("SUB/F" + std::to_string(10 + i) + ".TXT"), std::string("x"));
    std::size_t mark = sh.mark();
    sh.line("DIR /S /P SUB");
    std::string out = sh.since(mark);
    ASSERT_NE(out.find("Press any key to continue . . ."), std::string::npos) << out;
    // The first page ends inside SUB, before its own totals and the grand total.
    EXPECT_EQ(out.find("Total files listed:"), std::string::npos) << out;
    sh.user->key("Space");
    out = sh.since(mark);
    EXPECT_NE(out.find("(continuing C:\\SUB)\r\n"), std::string::npos) << out;
    // "." and "..", A.TXT, B.TXT and the 30 new files make 34; 3 + 3 + 30 bytes make 36. Entries
    // from before the pause are counted too.
    EXPECT_NE(out.find("Total files listed:\r\n       34 file(s)           36 bytes\r\n"), std::string::npos) << out;
}
