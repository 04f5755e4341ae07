// zbmenu's --printer and --paper: a scripted session prints the listing to
// each kind of printer the options name, and options that name none are
// refused with exit status 2 before anything runs.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/wait.h>

#include "tests/data_editor/editor_run.h"
#include "tests/pdf_reading.h"
#include "tests/test_support.h"

namespace {

constexpr int EXIT_BAD_USAGE = 2;
// F1 opens the editor, F10 and Enter print; the script's end ends the
// session, and with it the print job.
constexpr const char* PRINT_SCRIPT = "idle\nkey F1\nkey F10\nkey Enter\nidle\n";

std::string zbmenu() { return std::string(ZB_BINARY_DIR) + "/zbmenu"; }

// Runs zbmenu once in dir and returns its exit status, or -1 if it did not exit normally. args
// goes to the shell as it stands, so one string can hold several options and its own quotes.
// Because the command first changes to dir, a relative name such as out.pdf lands in that folder.
int runZbmenu(const TempDir& dir, const std::string& args, std::string* output) {
    writeHostFile(dir.file("script.txt"), std::string(PRINT_SCRIPT));
    std::string command =
        "cd '" + dir.path() + "' && '" + zbmenu() + "' --headless --script script.txt " + args + " 2>&1";
    FILE* p = popen(command.c_str(), "r");
    std::string out;
    char buffer[4096];
    // The pipe is read to its end before pclose, or a child with much to say could block on a full
    // pipe. 2>&1 puts error messages into the same text.
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
    int status = pclose(p);
    if (output) *output = out;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST(printerOptions, aScriptedSessionPrintsToThePrinterNamed) {
    if (!pdf_test::havePopplerTools()) GTEST_SKIP() << "poppler-utils are not installed";
    struct Case {
        const char* what;
        std::string args;
        const char* file;
        int pages;   // 0: the raw bytes
    } cases[] = {
        {"pdf on A4", "--printer pdf:out.pdf", "out.pdf", 2},
        {"pdf on Letter", "--printer pdf:out.pdf --paper letter", "out.pdf", 3},
        {"raw", "--printer raw:LPT1.PRN", "LPT1.PRN", 0},
        {"file, raw's other name", "--printer file:LPT1.PRN", "LPT1.PRN", 0},
    };
    for (const Case& c : cases) {
        TempDir dir;
        editor_test::writeMenu(dir, editor_test::namedMenu());
        std::string output;
        EXPECT_EQ(runZbmenu(dir, c.args, &output), 0) << c.what << ": " << output;
        if (c.pages) {
            EXPECT_EQ(pdf_test::pageCount(dir.file(c.file)), c.pages) << c.what;
            EXPECT_NE(pdf_test::layoutText(dir.file(c.file)).find("NAMEP4E25"), std::string::npos) << c.what;
            EXPECT_NE(output.find("printed to out.pdf"), std::string::npos) << c.what << ": " << output;
        } else {
            std::vector<uint8_t> bytes = readHostFile(dir.file(c.file));
            std::string s(bytes.begin(), bytes.end());
            // rfind with start position 0 can match only at the very beginning, so this is a
            // prefix test.
            EXPECT_EQ(s.rfind("     Z.B. MENU V1.4  ", 0), 0u) << c.what;
            // The last five bytes are a form feed, ESC P and ESC 0. The literal is split before
            // "0" because a hex escape takes in any hex digits that follow it.
            EXPECT_EQ(s.substr(s.size() - 5), "\x0C\x1BP\x1B" "0") << c.what;
        }
    }
}

TEST(printerOptions, optionsThatNameNoPrinterAreRefused) {
    // The quotes around 'lp:a queue' make the shell pass the space inside one argument. The last
    // entry gives --printer with no value after it.
    const char* refused[] = {
        "--printer laser",   "--printer pdf:",      "--printer raw:", "--printer file:",
        "--printer lp:",     "--printer lp:-d",     "--printer 'lp:a queue'", "--paper a5",
        "--printer",
    };
    for (const char* args : refused) {
        TempDir dir;
        std::string output;
        EXPECT_EQ(runZbmenu(dir, args, &output), EXIT_BAD_USAGE) << args << ": " << output;
        EXPECT_NE(output.find("zbmenu: "), std::string::npos) << args << ": " << output;
    }
}
