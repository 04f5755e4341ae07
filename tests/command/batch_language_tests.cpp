// The interpreter's batch language through headless sessions: batch files
// run with /C, each checked on what it wrote to the screen and the files it
// left: redirection of built-in and guest programs, pipes through a guest
// filter, GOTO and SHIFT, FOR over wildcards, the IF forms, Ctrl-C's
// question, PROMPT, and DATE and TIME on the session's clock.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "command/command_interpreter.h"
#include "host/headless_driver.h"
#include "host/session.h"
#include "platform/native_programs.h"
#include "tests/command/batch_result.h"
#include "tests/platform/guest_support.h"
#include "tests/test_support.h"

namespace {

constexpr uint16_t KEY_CTRL_C = 0x2E03;

struct RegisterInterpreter {
    RegisterInterpreter() { registerCommandInterpreter(); }
} registerInterpreter;

// ---- guest programs of our own

// Copies standard input to standard output a byte at a time, upper-cased.
constexpr char UPPER_FILTER[] = R"(
again:  mov ah, 3Fh
        xor bx, bx
        mov cx, 1
        mov dx, buf
        int 21h
        jc done
        or ax, ax
        jz done
        mov al, [buf]
        cmp al, 'a'
        jb write
        cmp al, 'z'
        ja write
        sub byte [buf], 20h
write:  mov ah, 40h
        mov bx, 1
        mov cx, 1
        mov dx, buf
        int 21h
        jmp again
done:   mov ax, 4C00h
        int 21h
buf     db 0
)";

// Says hello on standard output through 09h.
constexpr char HELLO[] = R"(
        mov ah, 09h
        mov dx, text
        int 21h
        mov ax, 4C00h
        int 21h
text    db 'guest says hi', 13, 10, '$'
)";

// Reads keys with echo (01h looks for Ctrl-C) until Enter, then ends.
constexpr char READ_KEYS[] = R"(
again:  mov ah, 01h
        int 21h
        cmp al, 13
        jne again
        mov ax, 4C00h
        int 21h
)";

// Ends with exit code 3.
constexpr char EXIT3[] = R"(
        mov ax, 4C03h
        int 21h
)";

// Ends with the DOS break flag (33h/00h) as its exit code.
constexpr char BREAK_FLAG[] = R"(
        mov ax, 3300h
        int 21h
        mov al, dl
        mov ah, 4Ch
        int 21h
)";

// Ends with the DOS verify flag (54h) as its exit code.
constexpr char VERIFY_FLAG[] = R"(
        mov ah, 54h
        int 21h
        mov ah, 4Ch
        int 21h
)";

std::string text(const std::string& path) {
    std::vector<uint8_t> bytes = readHostFile(path);
    return std::string(bytes.begin(), bytes.end());
}

std::set<std::string> filesIn(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
}

// A drive with the guest programs on it.
struct BatchDrive {
    TempDir dir;
    BatchDrive() {
        assembleCom(dir, "UPPER.COM", UPPER_FILTER);
        assembleCom(dir, "HELLO.COM", HELLO);
        assembleCom(dir, "EXIT3.COM", EXIT3);
        assembleCom(dir, "READKEYS.COM", READ_KEYS);
        assembleCom(dir, "BRKFLAG.COM", BREAK_FLAG);
        assembleCom(dir, "VERFLAG.COM", VERIFY_FLAG);
    }
};

// A batch file of the table: its text, the files beside it, and what must
// be on the screen (in order), not on it, and in the files afterwards.
struct BatchCase {
    const char* what;
    std::map<std::string, std::string> files;   // host name -> bytes, "SUB/A.TXT" in a folder
    std::string batch;                          // T.BAT
    const char* arguments;
    std::vector<std::string> shown;             // in this order on the screen
    std::vector<std::string> notShown;
    std::map<std::string, std::string> left;    // files and their bytes afterwards
};

void runCase(const BatchCase& c) {
    BatchDrive drive;
    for (const auto& [name, bytes] : c.files) {
        std::filesystem::create_directories(std::filesystem::path(drive.dir.file(name)).parent_path());
        writeHostFile(drive.dir.file(name), bytes);
    }
    writeHostFile(drive.dir.file("T.BAT"), c.batch);
    Session s(headlessSettings(drive.dir));
    s.start("COMMAND.COM", std::string(" /C T.BAT") + c.arguments);
    HeadlessDriver(s).idle();
    ASSERT_TRUE(s.ended()) << c.what << ": " << s.consoleOutput();
    expectBatchResult(c.what, s.consoleOutput(), drive.dir, {c.shown, c.notShown, c.left});
}

// An interpreter at its prompt.
struct Shell {
    BatchDrive drive;
    std::unique_ptr<Session> session;
    std::unique_ptr<HeadlessDriver> user;
    Shell() {
        session = std::make_unique<Session>(headlessSettings(drive.dir));
        user = std::make_unique<HeadlessDriver>(*session);
        session->start("COMMAND.COM");
        user->idle();
    }
    void line(std::string_view typed) {
        user->type(typed);
        user->key("Enter");
    }
    std::size_t mark() const { return session->consoleOutput().size(); }
    std::string since(std::size_t mark) const { return session->consoleOutput().substr(mark); }
    std::string row(int r) {
        std::string t = user->cells(r, 0, 80);
        while (!t.empty() && (t.back() == ' ' || t.back() == '\0')) t.pop_back();
        return t;
    }
};

}  // namespace

// ---------------------------------------------------------------- redirection and pipes

TEST(batchLanguage, redirectionAndPipes) {
    const BatchCase cases[] = {
        {"internal commands",
         {},
         "@ECHO OFF\r\nECHO first> OUT.TXT\r\necho second >>out.txt\r\nTYPE OUT.TXT\r\n",
         "",
         // The blank before ">>" stays part of ECHO's text, as on DOS.
         {"first\r\nsecond \r\n"},
         {},
         {{"OUT.TXT", "first\r\nsecond \r\n"}}},
        {"a guest program's output and input",
         {{"IN.TXT", "abc def\r\n"}},
         "@ECHO OFF\r\nHELLO > G.TXT\r\nUPPER < IN.TXT > UP.TXT\r\nECHO end\r\n",
         "",
         {"end\r\n"},
         {"guest says hi", "ABC"},
         {{"G.TXT", "guest says hi\r\n"}, {"UP.TXT", "ABC DEF\r\n"}}},
        {"a pipe through a guest filter",
         {{"IN.TXT", "abc def\r\n"}},
         "@ECHO OFF\r\nTYPE IN.TXT | UPPER\r\nECHO piped|UPPER>P.TXT\r\nUPPER<IN.TXT|UPPER\r\n",
         "",
         {"ABC DEF\r\n", "ABC DEF\r\n"},
         {"abc"},
         {{"P.TXT", "PIPED\r\n"}}},
        {"appending goes over the end mark",
         {{"A.TXT", "old\r\n\x1A"}},
         "@ECHO new>>A.TXT\r\n@ECHO more>>NEW.TXT\r\n",
         "",
         {},
         {},
         {{"A.TXT", "old\r\nnew\r\n"}, {"NEW.TXT", "more\r\n"}}},
        // DOS opens the line's files before IF looks at its condition;
        // DOSBox makes the file too.
        {"the file of a false IF is made",
         {},
         "@IF EXIST NOPE.TXT ECHO x > MADE.TXT\r\n",
         "",
         {},
         {"x"},
         {{"MADE.TXT", ""}}},
        {"a redirection without a name",
         {},
         "@ECHO x >\r\n@ECHO y < NOPE.TXT\r\n",
         "",
         {"Syntax error\r\n", "File not found\r\n"},
         {"x\r\n", "y\r\n"},
         {}},
        {"a remark's pipe and redirection do nothing",
         {},
         "@REM | HELLO > R.TXT\r\n",
         "",
         {},
         {"guest says hi"},
         {}},
    };
    for (const BatchCase& c : cases) runCase(c);
}

// A host program inherits the redirected handles as its own standard input
// and output, so its output lands in the file, after what DOS wrote there.
TEST(batchLanguage, aHostProgramReadsAndWritesTheRedirectedFiles) {
    BatchDrive drive;
    writeHostFile(drive.dir.file("IN.TXT"), "from the file\n");
    writeHostFile(drive.dir.file("CAT.SH"), "#!/bin/sh\necho host says hi\ncat\n");
    chmod(drive.dir.file("CAT.SH").c_str(), 0755);
    writeHostFile(drive.dir.file("T.BAT"), "@ECHO OFF\r\nECHO dos first>OUT.TXT\r\nCAT.SH <IN.TXT >>OUT.TXT\r\n"
                                           "ECHO dos last>>OUT.TXT\r\n");
    Session s(runningHostPrograms(headlessSettings(drive.dir)));
    s.start("COMMAND.COM", " /C T.BAT");
    HeadlessDriver(s).idle();
    ASSERT_TRUE(s.ended()) << s.consoleOutput();
    EXPECT_EQ(text(drive.dir.file("OUT.TXT")), "dos first\r\nhost says hi\nfrom the file\ndos last\r\n");
}

TEST(batchLanguage, pipeFilesGoToTempAndAreRemoved) {
    for (bool withTemp : {false, true}) {
        BatchDrive drive;
        std::filesystem::create_directory(drive.dir.file("TMP"));
        writeHostFile(drive.dir.file("IN.TXT"), std::string("pipe me\r\n"));
        std::string batch = withTemp ? "@SET TEMP=C:\\TMP\r\n" : "";
        batch += "@TYPE IN.TXT | UPPER | UPPER > OUT.TXT\r\n";
        writeHostFile(drive.dir.file("T.BAT"), batch);
        std::set<std::string> before = filesIn(drive.dir.path());
        Session s(headlessSettings(drive.dir));
        s.start("COMMAND.COM", " /C T.BAT");
        HeadlessDriver(s).idle();
        ASSERT_TRUE(s.ended());
        EXPECT_EQ(text(drive.dir.file("OUT.TXT")), "PIPE ME\r\n") << withTemp;
        std::set<std::string> after = filesIn(drive.dir.path());
        after.erase("OUT.TXT");
        EXPECT_EQ(after, before) << withTemp;
        EXPECT_TRUE(std::filesystem::is_empty(drive.dir.file("TMP"))) << withTemp;
    }
}

// ---------------------------------------------------------------- GOTO, SHIFT, FOR, IF

TEST(batchLanguage, gotoShiftForAndIf) {
    const BatchCase cases[] = {
        {"a GOTO loop with SHIFT past %9",
         {},
         "@ECHO OFF\r\n:LOOP\r\nIF \"%1\"==\"\" GOTO END\r\nECHO [%1]\r\nSHIFT\r\ngoto loop\r\n:END\r\nECHO done %0\r\n",
         " a b c d e f g h i j k",
         {"[a]\r\n", "[b]\r\n", "[i]\r\n", "[j]\r\n", "[k]\r\n", "done k\r\n"},
         {"[]"},
         {}},
        {"labels: eight characters count, case aside",
         {},
         "@ECHO OFF\r\nGOTO :longlabel9\r\nECHO skipped\r\n:LONGLABEL\r\nECHO landed\r\n",
         "",
         {"landed\r\n"},
         {"skipped"},
         {}},
        {"a missing label ends the batch file",
         {},
         "@ECHO OFF\r\nGOTO NOWHERE\r\nECHO not reached\r\n",
         "",
         {"Label not found\r\n"},
         {"not reached"},
         {}},
        // DOSBox goes on in the caller too: only the called file ends.
        {"a missing label in a called file returns to its caller",
         {{"INNER.BAT", "@GOTO MISSING\r\n@ECHO inner not reached\r\n"}},
         "@ECHO OFF\r\nCALL INNER\r\nECHO back in caller\r\n",
         "",
         {"Label not found\r\n", "back in caller\r\n"},
         {"inner not reached"},
         {}},
        // DOS's FOR gives the names found without the folder of the pattern.
        {"FOR over wildcards and words",
         {{"SUB/A.TXT", "a"}, {"SUB/B.TXT", "b"}, {"C.DOC", "c"}},
         "@ECHO OFF\r\nFOR %%F IN (SUB\\*.TXT, C.DOC plain *.XYZ) DO ECHO [%%F]\r\nfor %%x in (1 2) do echo %%x>>N.TXT\r\n",
         "",
         {"[A.TXT]\r\n[B.TXT]\r\n[C.DOC]\r\n[plain]\r\n"},
         {"XYZ"},
         {{"N.TXT", "1\r\n2\r\n"}}},
        {"FOR echoes each command while echo is on",
         {},
         "FOR %%x IN (one) DO ECHO got %%x\r\n",
         "",
         {"C:\\>FOR %x IN (one) DO ECHO got %x\r\n", "C:\\>ECHO got one\r\ngot one\r\n"},
         {},
         {}},
        {"FOR's syntax",
         {},
         "@ECHO OFF\r\nFOR %%x (1) DO ECHO [a]\r\nFOR %%x IN 1 DO ECHO [b]\r\nFOR %%x IN (1) ECHO [c]\r\n"
         "FOR %%x IN (1) DO FOR %%y IN (2) DO ECHO [d]\r\n",
         "",
         {"Syntax error\r\nSyntax error\r\nSyntax error\r\nFOR cannot be nested\r\n"},
         {"[a]", "[b]", "[c]", "[d]"},
         {}},
        {"the IF forms",
         {{"HERE.TXT", "x"}},
         "@ECHO OFF\r\nEXIT3\r\n"
         "IF ERRORLEVEL 3 ECHO level 3\r\nIF ERRORLEVEL 4 ECHO level 4\r\nif not errorlevel 4 ECHO below 4\r\n"
         "IF EXIST HERE.TXT ECHO here\r\nIF EXIST *.TXT ECHO some\r\nIF NOT EXIST GONE.TXT ECHO gone\r\n"
         "IF EXIST GONE.TXT ECHO wrong 1\r\n"
         "IF %1==yes ECHO said yes\r\nIF NOT %1==no ECHO not no\r\nIF \"%2\"==\"\" ECHO no second\r\n"
         "IF %1 == yes ECHO spaced\r\nIF Yes==yes ECHO wrong 2\r\nIF x==x\r\nIF ERRORLEVEL x ECHO wrong 3\r\n",
         " yes",
         {"level 3\r\nbelow 4\r\nhere\r\nsome\r\ngone\r\nsaid yes\r\nnot no\r\nno second\r\nspaced\r\n"
          "Syntax error\r\nSyntax error\r\n"},
         {"level 4", "wrong"},
         {}},
        // Each CALL runs to its end before FOR takes the next value.
        {"FOR with CALL runs each call in turn",
         {{"SHOW.BAT", "@ECHO [%1]\r\n@FOR %%x IN (1 2) DO ECHO %1%%x\r\n"}},
         "@ECHO OFF\r\nFOR %%F IN (a b c) DO CALL SHOW %%F\r\nECHO after\r\n",
         "",
         {"[a]\r\na1\r\na2\r\n[b]\r\nb1\r\nb2\r\n[c]\r\nc1\r\nc2\r\nafter\r\n"},
         {},
         {}},
        // The idiom for "this folder exists": NUL is in every folder there is.
        {"IF EXIST folder\\NUL",
         {{"SUB/A.TXT", "a"}},
         "@ECHO OFF\r\nIF EXIST SUB\\NUL ECHO sub is there\r\nIF EXIST NODIR\\NUL ECHO wrong\r\n",
         "",
         {"sub is there\r\n"},
         {"wrong"},
         {}},
        // DOSBox keeps them too: its SET lists "A = B", %A% is empty, %A % " B".
        {"SET keeps the blanks around its \"=\"",
         {},
         "@ECHO OFF\r\nSET A = B\r\nSET\r\nECHO [%A%] [%A %]\r\n",
         "",
         {"\r\nA = B\r\n", "[] [ B]\r\n"},
         {},
         {}},
        {"%VAR% and %%",
         {},
         "@ECHO OFF\r\nSET WHO=world\r\nECHO hello %WHO%, 100%% %NOSUCH%sure\r\n",
         "",
         {"hello world, 100% sure\r\n"},
         {},
         {}},
    };
    for (const BatchCase& c : cases) runCase(c);
}

TEST(batchLanguage, breakVerifyCttyLoadHighAndTrueName) {
    const BatchCase cases[] = {
        // A guest program reads the flag the command set, through INT 21h.
        {"BREAK shows and sets DOS's flag",
         {},
         "@ECHO OFF\r\nBREAK\r\nBRKFLAG\r\nIF ERRORLEVEL 1 ECHO wrong 1\r\nBREAK ON\r\nBREAK\r\nBRKFLAG\r\n"
         "IF ERRORLEVEL 1 ECHO guest sees it on\r\nbreak off\r\nBREAK\r\nBREAK MAYBE\r\n",
         "",
         {"BREAK is off\r\nBREAK is on\r\nguest sees it on\r\nBREAK is off\r\nMust specify ON or OFF\r\n"},
         {"wrong"},
         {}},
        {"VERIFY shows and sets DOS's flag",
         {},
         "@ECHO OFF\r\nVERIFY\r\nVERIFY ON\r\nVERFLAG\r\nIF ERRORLEVEL 1 ECHO guest sees it on\r\nverify\r\n"
         "VERIFY OFF\r\nVERFLAG\r\nIF ERRORLEVEL 1 ECHO wrong\r\nVERIFY\r\nVERIFY 1\r\n",
         "",
         {"VERIFY is off\r\nguest sees it on\r\nVERIFY is on\r\nVERIFY is off\r\nMust specify ON or OFF\r\n"},
         {"wrong"},
         {}},
        // Both the interpreter's own output and a program's go to NUL.
        {"CTTY NUL silences and CTTY CON gives the screen back",
         {{"X.TXT", "x"}},
         "@ECHO OFF\r\nCTTY NUL\r\nECHO hidden\r\nHELLO\r\nNOSUCH\r\nctty con\r\nECHO shown\r\nCTTY X.TXT\r\n"
         "CTTY NOSUCH\r\nCTTY\r\nECHO still shown\r\n",
         "",
         {"shown\r\nInvalid device\r\nInvalid device\r\nRequired parameter missing\r\nstill shown\r\n"},
         {"hidden", "guest says hi", "Bad command"},
         {{"X.TXT", "x"}}},
        // LOADHIGH loads program files: a built-in command is none.
        {"LH and LOADHIGH run the program",
         {},
         "@ECHO OFF\r\nLH HELLO\r\nloadhigh /L:1,4000 /S EXIT3\r\nIF ERRORLEVEL 3 ECHO code 3\r\nLH DIR\r\nLH\r\n",
         "",
         {"guest says hi\r\ncode 3\r\nBad command or file name\r\nRequired parameter missing\r\n"},
         {"Volume"},
         {}},
        // The folder must be there; the file need not. DOS's 60h gives 3 for
        // a drive that is not there too, so that is "Path not found" as well.
        {"TRUENAME makes a name whole",
         {{"SUB/A.TXT", "a"}},
         "@ECHO OFF\r\nTRUENAME sub\\..\\one.txt\r\nTRUENAME\r\nCD SUB\r\nTRUENAME\r\ntruename ..\\x.txt\r\n"
         "TRUENAME a.txt\r\nTRUENAME \\NODIR\\X\r\nTRUENAME Q:X\r\n",
         "",
         {"C:\\ONE.TXT\r\nC:\\\r\nC:\\SUB\r\nC:\\X.TXT\r\nC:\\SUB\\A.TXT\r\nPath not found\r\n"
          "Path not found\r\n"},
         {},
         {}},
    };
    for (const BatchCase& c : cases) runCase(c);
}

TEST(batchLanguage, forAtThePromptTakesASinglePercent) {
    Shell sh;
    writeHostFile(sh.drive.dir.file("ONE.TXT"), std::string("1"));
    std::size_t mark = sh.mark();
    sh.line("for %v in (*.txt) do echo found %v");
    EXPECT_NE(sh.since(mark).find("C:\\>echo found ONE.TXT\r\nfound ONE.TXT\r\n"), std::string::npos) << sh.since(mark);
}

// ---------------------------------------------------------------- Ctrl-C

TEST(batchLanguage, ctrlCInABatchFileAsksWhetherToEndIt) {
    for (bool terminate : {true, false}) {
        Shell sh;
        writeHostFile(sh.drive.dir.file("T.BAT"), std::string("@ECHO OFF\r\nECHO before\r\nPAUSE\r\nECHO after\r\n"));
        writeHostFile(sh.drive.dir.file("OUTER.BAT"), std::string("@CALL T\r\n@ECHO outer goes on\r\n"));
        std::size_t mark = sh.mark();
        sh.line("OUTER");
        EXPECT_NE(sh.since(mark).find("Press any key to continue . . ."), std::string::npos);
        sh.user->keyWord(KEY_CTRL_C);
        EXPECT_NE(sh.since(mark).find("^C\r\nTerminate batch job (Y/N)? "), std::string::npos) << sh.since(mark);
        // Another key is no answer.
        sh.user->key("x");
        EXPECT_EQ(sh.since(mark).find("after"), std::string::npos);
        sh.user->key(terminate ? "y" : "N");
        std::string out = sh.since(mark);
        EXPECT_NE(out.find(terminate ? "(Y/N)? Y\r\n" : "(Y/N)? N\r\n"), std::string::npos) << out;
        // Y ends every batch file open; N goes on with the next line.
        EXPECT_EQ(out.find("after") != std::string::npos, !terminate) << out;
        EXPECT_EQ(out.find("outer goes on") != std::string::npos, !terminate) << out;
        EXPECT_FALSE(sh.session->ended());
        EXPECT_EQ(sh.row(sh.user->cursorRow()), "C:\\>") << out;
    }
}

TEST(batchLanguage, ctrlCEndingAProgramOfABatchFileAsksToo) {
    Shell sh;
    writeHostFile(sh.drive.dir.file("T.BAT"), std::string("@READKEYS\r\n@ECHO after\r\n"));
    std::size_t mark = sh.mark();
    sh.line("T");
    sh.user->type("ab");
    sh.user->keyWord(KEY_CTRL_C);
    EXPECT_NE(sh.since(mark).find("ab^C\r\nTerminate batch job (Y/N)? "), std::string::npos) << sh.since(mark);
    sh.user->key("n");
    EXPECT_NE(sh.since(mark).find("(Y/N)? N\r\nafter\r\n"), std::string::npos) << sh.since(mark);
}

TEST(batchLanguage, ctrlCAtThePromptOnlyCancelsTheCommand) {
    Shell sh;
    for (int i = 0; i < 30; ++i) writeHostFile(sh.drive.dir.file("F" + std::to_string(i) + ".TXT"), std::string("x"));
    std::size_t mark = sh.mark();
    sh.line("DIR /P");
    EXPECT_NE(sh.since(mark).find("Press any key to continue . . ."), std::string::npos);
    sh.user->keyWord(KEY_CTRL_C);
    std::string out = sh.since(mark);
    EXPECT_NE(out.find("^C\r\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("Terminate batch job"), std::string::npos) << out;
    EXPECT_EQ(out.find("bytes free"), std::string::npos) << out;
    EXPECT_EQ(sh.row(sh.user->cursorRow()), "C:\\>") << out;
}

// ---------------------------------------------------------------- PROMPT, DATE, TIME, VER

TEST(batchLanguage, promptCodes) {
    Shell sh;
    struct Step {
        const char* typed;
        std::vector<std::string> rows;   // the prompt's rows, the last first
        bool prefix;                     // the rows' start only: the clock's seconds move on
    } steps[] = {
        {"PROMPT $N$G", {"C>"}, false},
        {"prompt [$p] $q$$$l$b$g$v", {"[C:\\] =$<|>Z.B. virtual PC DOS Version 6.22"}, false},
        {"PROMPT $D $T$_next$Xline", {"nextline", "Tue 03-14-1995  9:30:"}, true},
        {"PROMPT ab$Hc", {"ac"}, false},
        {"PROMPT", {"C:\\>"}, false},
    };
    for (const Step& step : steps) {
        sh.line(step.typed);
        int row = sh.user->cursorRow();
        for (std::size_t i = 0; i < step.rows.size(); ++i) {
            std::string shown = sh.row(row - int(i));
            if (step.prefix) shown = shown.substr(0, step.rows[i].size());
            EXPECT_EQ(shown, step.rows[i]) << step.typed;
        }
    }
}

TEST(batchLanguage, dateAndTimeAreShownAndSetForTheSession) {
    Shell sh;
    std::size_t mark = sh.mark();
    sh.line("DATE");
    EXPECT_NE(sh.since(mark).find("Current date is Tue 03-14-1995\r\nEnter new date (mm-dd-yy): "), std::string::npos);
    sh.line("");   // Enter keeps the date
    sh.line("date 12-25-96");
    sh.line("TIME 13:45");
    mark = sh.mark();
    sh.line("DATE");
    sh.line("");
    sh.line("TIME");
    sh.line("");
    std::string out = sh.since(mark);
    EXPECT_NE(out.find("Current date is Wed 12-25-1996\r\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Current time is  1:45:"), std::string::npos) << out;

    // Wrong values are refused and asked for again, until a good one or Enter.
    struct Case {
        const char* typed;
        const char* again;
        const char* answer;
        const char* shown;   // what DATE or TIME shows afterwards
    } cases[] = {
        {"DATE 02-30-1996", "Invalid date\r\nEnter new date (mm-dd-yy): ", "2/29/2000", "Tue 02-29-2000"},
        {"DATE 1-1-79", nullptr, nullptr, "Sun 01-01-2079"},
        {"DATE 13-01-1996", "Invalid date\r\n", "", "Sun 01-01-2079"},
        {"TIME 25:00", "Invalid time\r\nEnter new time: ", "11:05:30.50p", "11:05:3"},
        {"TIME 12:00a", nullptr, nullptr, "12:00:"},
        {"TIME 7.15", nullptr, nullptr, " 7:15:"},
    };
    for (const Case& c : cases) {
        mark = sh.mark();
        sh.line(c.typed);
        if (c.again) {
            EXPECT_NE(sh.since(mark).find(c.again), std::string::npos) << c.typed << ": " << sh.since(mark);
            sh.line(c.answer);
        }
        bool date = std::string_view(c.typed).starts_with("DATE");
        mark = sh.mark();
        sh.line(date ? "DATE" : "TIME");
        sh.line("");
        std::string shown = std::string(date ? "Current date is " : "Current time is ") + c.shown;
        EXPECT_NE(sh.since(mark).find(shown), std::string::npos) << c.typed << ": " << sh.since(mark);
    }
    // A time past noon shows "p".
    mark = sh.mark();
    sh.line("TIME 23:59");
    sh.line("TIME");
    sh.line("");
    EXPECT_NE(sh.since(mark).find("Current time is 11:59:"), std::string::npos);
    EXPECT_NE(sh.since(mark).find("p\r\nEnter new time: "), std::string::npos);
}

TEST(batchLanguage, versionAndVolume) {
    Shell sh;
    std::size_t mark = sh.mark();
    sh.line("VER");
    sh.line("vol");
    sh.line("VOL Q:");
    std::string out = sh.since(mark);
    EXPECT_NE(out.find("VER\r\n\r\nZ.B. virtual PC DOS Version 6.22\r\n"), std::string::npos) << out;
    EXPECT_NE(out.find("vol\r\n\r\n Volume in drive C has no label\r\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Invalid drive specification\r\n"), std::string::npos) << out;
}

// ---------------------------------------------------------------- the host tool's view

// What a batch line runs, as the check tool asks: the first command of a
// pipeline with its redirections taken out, found as execute finds it.
TEST(batchLanguage, lookUpSeesALineAsItIsRun) {
    BatchDrive drive;
    ActiveMachine active(headlessSettings(drive.dir));
    struct Case {
        const char* line;
        CommandLookup::Kind kind;
        const char* name;
        const char* arguments;
    } cases[] = {
        {"@HELLO > OUT.TXT", CommandLookup::program, "C:\\HELLO.COM", " "},
        {"upper<IN.TXT|MORE", CommandLookup::program, "C:\\UPPER.COM", ""},
        {"ECHO x | UPPER", CommandLookup::builtin, "ECHO", " x "},
        {"copy a+b c", CommandLookup::builtin, "COPY", "a+b c"},
        {"for %%x in (1) do HELLO", CommandLookup::builtin, "FOR", "%%x in (1) do HELLO"},
        {"d:", CommandLookup::driveChange, "D:", ""},
        {":label", CommandLookup::nothing, "", ""},
        {"NOSUCH >> LOG.TXT", CommandLookup::notFound, "NOSUCH", " "},
    };
    for (const Case& c : cases) {
        CommandLookup found = lookUpCommand(c.line, "Z:\\");
        EXPECT_EQ(found.kind, c.kind) << c.line;
        EXPECT_EQ(found.name, c.name) << c.line;
        EXPECT_EQ(found.arguments, c.arguments) << c.line;
    }
}
