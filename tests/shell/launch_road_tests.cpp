// The whole road of a launch in one session: the menu writes ZBTMP.BAT and
// queues its name, the command interpreter runs it, the program runs (a
// guest .COM, a host script, a batch file, or through RES.COM), and ZB
// brings the menu back on page 1.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <vector>

#include "assets/page_pointers.h"
#include "command/command_interpreter.h"
#include "data/menu_data.h"
#include "host/headless_driver.h"
#include "host/session.h"
#include "shell/menu.h"
#include "tests/test_support.h"

namespace {

// A guest program: prints its line and ends with code 0.
//   mov ah,9 / mov dx,10Ch / int 21h / mov ax,4C00h / int 21h / "Hello from a guest$"
std::vector<uint8_t> helloCom() {
    std::vector<uint8_t> code = {0xB4, 0x09, 0xBA, 0x0C, 0x01, 0xCD, 0x21, 0xB8, 0x00, 0x4C, 0xCD, 0x21};
    for (char c : std::string("Hello from a guest$")) code.push_back(uint8_t(c));
    return code;
}

struct Road {
    TempDir dir;
    Session* session = nullptr;

    explicit Road(const char* name) {
        registerMenuProgram();
        registerCommandInterpreter();
        MenuData d;
        setDefaultMenuData(d);
        MenuEntry& e = entryOf(d, 1, 1);
        setField(e.Drive, "C:");
        setField(e.Path, "\\");
        setField(e.Name, name);
        const uint8_t* p = reinterpret_cast<const uint8_t*>(&d);
        writeHostFile(dir.file("ZBMENU.DAT"), std::vector<uint8_t>(p, p + sizeof d));
        writeHostFile(dir.file("ZB.BAT"), std::string("@ECHO OFF\r\nC:\r\nCD\\\r\nZBMENU\r\n"));
        writeHostFile(dir.file("HELLO.COM"), helloCom());
        writeHostFile(dir.file("HOST.SH"), std::string("#!/bin/sh\necho ran \"$@\" > HOSTRAN.TXT\n"));
        chmod(dir.file("HOST.SH").c_str(), 0755);
        writeHostFile(dir.file("GO.BAT"), std::string("@ECHO OFF\r\nECHO batch ran\r\n"));
    }

    MachineSettings settings() const {
        MachineSettings s = headlessSettings(dir);
        s.guestInstructionLimit = 50000000;
        return s;
    }
};

void expectMenuBackOnPageOne(Session& s, const char* what) {
    EXPECT_FALSE(s.ended()) << what << ": " << s.failure() << "\n" << s.consoleOutput();
    EXPECT_EQ(s.machine().video.mode, 0x13) << what;
    EXPECT_EQ(s.machine().mouse.shape, PAGE_POINTERS[0]) << what;
}

}  // namespace

TEST(launchRoad, guestProgramHostScriptBatchAndRunnerAllComeBackToTheMenu) {
    struct Case {
        const char* name;
        const char* seen;          // in the console output, or nullptr
        const char* hostFile;      // written by the host script, or nullptr
    } cases[] = {
        {"HELLO.COM", "Hello from a guest", nullptr},
        {"?HOST.SH", nullptr, "HOSTRAN.TXT"},
        {"GO.BAT", "batch ran", nullptr},
        {"*HELLO.COM", "Hello from a guest", nullptr},
    };
    for (const Case& c : cases) {
        Road road(c.name);
        Session s(road.settings());
        s.start("ZBMENU.EXE");
        HeadlessDriver user(s);
        user.idle();
        user.click(kLeftButton, 10, 10);
        if (c.name[0] == '?') {
            // The parameter prompt: two words for the host program.
            user.type("a b");
            user.key("Enter");
        }
        expectMenuBackOnPageOne(s, c.name);
        if (c.seen) {
            EXPECT_NE(s.consoleOutput().find(c.seen), std::string::npos) << c.name << s.consoleOutput();
        }
        if (c.hostFile) {
            std::vector<uint8_t> out = readHostFile(road.dir.file(c.hostFile));
            EXPECT_EQ(std::string(out.begin(), out.end()), "ran a b\n") << c.name;
        }
        // Escape in the menu that came back ends the session.
        user.key("Esc");
        EXPECT_TRUE(s.ended()) << c.name;
        EXPECT_EQ(s.exitCode(), 0) << c.name;
    }
}
