// DOS's character devices by name: CON, NUL, PRN, AUX, COM1..COM4,
// LPT1..LPT3 and CLOCK$ are devices in every folder, with or without an
// extension, so no host file of such a name is ever created, opened,
// deleted or renamed through DOS, by a program's calls or by the command
// interpreter's redirections and file commands; and CLOCK$'s record.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "command/command_interpreter.h"
#include "host/session.h"
#include "platform/dos_services.h"
#include "platform/machine.h"
#include "tests/test_support.h"

namespace {

constexpr uint16_t kDeviceBit = 0x0080;   // 44h's answer: a device, not a file
constexpr uint16_t kNulBit = 0x0004;
constexpr uint16_t kClockBit = 0x0008;

struct DeviceCase {
    const char* name;
    int reads;              // bytes a read of 16 gives; -1: not read (the console waits for a key)
    uint16_t kindBit;       // the 44h bit of its kind besides the device bit, 0 for none
};
const DeviceCase DEVICES[] = {
    {"CON", -1, 0},   {"NUL", 0, kNulBit}, {"PRN", 0, 0},  {"AUX", 0, 0},    {"COM1", 0, 0},
    {"COM2", 0, 0},   {"COM3", 0, 0},      {"COM4", 0, 0}, {"LPT1", 0, 0},   {"LPT2", 0, 0},
    {"LPT3", 0, 0},   {"CLOCK$", 6, kClockBit},
};

// The ways a program names a device: bare, with an extension, lower case,
// in a folder, with the colon DOS allows after it.
std::vector<std::string> spellingsOf(const std::string& name) {
    std::string lower;
    for (char c : name) lower.push_back(char(std::tolower(uint8_t(c))));
    return {name, lower + ".txt", "C:\\SUB\\" + name + ".DAT", "\\SUB\\..\\" + name, name + ":"};
}

std::set<std::string> namesUnder(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
        names.insert(std::filesystem::relative(e.path(), folder).string());
    return names;
}

std::string textOf(const std::string& path) {
    std::vector<uint8_t> bytes = readHostFile(path);
    return {bytes.begin(), bytes.end()};
}

// Drive C: with a folder SUB and, in both, host files that carry device
// names, put there from outside DOS: none of them may be touched.
struct DeviceDrive {
    TempDir dir;
    ActiveMachine active{headlessSettings(dir)};
    Machine& m = active.m;
    std::array<uint8_t, findBuffer::size> findArea{};

    DeviceDrive() {
        std::filesystem::create_directory(dir.file("SUB"));
        for (const DeviceCase& d : DEVICES) {
            writeHostFile(dir.file(d.name), std::string("host file"));
            writeHostFile(dir.file("SUB/" + std::string(d.name) + ".DAT"), std::string("host file"));
        }
        m.dos.dta = findArea.data();
    }
    void expectHostFilesUntouched(const std::set<std::string>& before) const {
        EXPECT_EQ(namesUnder(dir.path()), before);
        for (const DeviceCase& d : DEVICES) {
            EXPECT_EQ(textOf(dir.file(d.name)), "host file") << d.name;
            EXPECT_EQ(textOf(dir.file("SUB/" + std::string(d.name) + ".DAT")), "host file") << d.name;
        }
    }
};

}  // namespace

TEST(dos_devices, everyDeviceNameIsTheDeviceForEveryCall) {
    for (const DeviceCase& d : DEVICES) {
        for (const std::string& spelling : spellingsOf(d.name)) {
            SCOPED_TRACE(spelling);
            DeviceDrive t;
            std::set<std::string> before = namesUnder(t.dir.path());
            // Open, create and create-new all give the device.
            for (DosResult h : {dosOpen(spelling, 2), dosCreate(spelling, 0), dosCreateNew(spelling, 0)}) {
                ASSERT_FALSE(h.carry) << h.ax;
                DosResult info = dosGetDeviceInfo(h.ax);
                EXPECT_EQ(info.ax & (kDeviceBit | d.kindBit), kDeviceBit | d.kindBit) << std::hex << info.ax;
                if (d.reads >= 0) {
                    std::array<uint8_t, 16> bytes{};
                    DosResult r = dosRead(h.ax, bytes.data(), uint16_t(bytes.size()));
                    EXPECT_FALSE(r.carry);
                    EXPECT_EQ(int(r.ax), d.reads);
                }
                // Written, every device takes the bytes: no port behind it answers with an error.
                DosResult w = dosWrite(h.ax, "x\r\n", 3);
                EXPECT_FALSE(w.carry);
                EXPECT_EQ(w.ax, 3);
                EXPECT_FALSE(dosClose(h.ax).carry);
            }
            // Find lists the device under its bare name, in any folder.
            ASSERT_FALSE(dosFindFirst(spelling, 0).carry);
            EXPECT_STREQ(reinterpret_cast<const char*>(t.findArea.data() + findBuffer::name), d.name);
            // Nothing that would change a file reaches the host file of that name.
            EXPECT_EQ(dosDelete(spelling).ax, dosError::accessDenied);
            EXPECT_EQ(dosRename(spelling, "MOVED.TXT").ax, dosError::accessDenied);
            writeHostFile(t.dir.file("MINE.TXT"), std::string("mine"));
            EXPECT_EQ(dosRename("MINE.TXT", spelling).ax, dosError::accessDenied);
            std::filesystem::remove(t.dir.file("MINE.TXT"));
            EXPECT_EQ(dosReplaceFile(spelling, "new", 3).ax, dosError::accessDenied);
            EXPECT_EQ(dosSetAttributes(spelling, dosAttr::readOnly).ax, dosError::accessDenied);
            EXPECT_EQ(dosMakeDir(spelling).ax, dosError::accessDenied);
            EXPECT_EQ(dosRemoveDir(spelling).ax, dosError::accessDenied);
            // Nor does an exec run it.
            EXPECT_TRUE(dosExec(spelling, "").carry);
            t.expectHostFilesUntouched(before);
        }
    }
}

// DOS's clock driver's record: days since 1 January 1980, minutes, hours,
// hundredths, seconds; a whole record written sets the clock.
TEST(dos_devices, clockReadsAndSetsTheDateAndTime) {
    DeviceDrive t;
    uint16_t h = dosOpen("CLOCK$", 2).ax;
    std::array<uint8_t, 6> record{};
    ASSERT_EQ(dosRead(h, record.data(), 6).ax, 6);
    // 14 March 1995 is day 5,551 (15 AFh); the clock stands at 9:30:00.00.
    EXPECT_EQ(record, (std::array<uint8_t, 6>{0xAF, 0x15, 30, 9, 0, 0}));
    // Fewer bytes than a record, as "ECHO x > CLOCK$" writes, set nothing.
    EXPECT_EQ(dosWrite(h, "x\r\n", 3).ax, 3);
    EXPECT_EQ(dosGetDate().year, 1995);
    // 31 December 1999 (day 7,304, 1C88h), 23:59:58.50.
    const std::array<uint8_t, 6> millennium = {0x88, 0x1C, 59, 23, 50, 58};
    EXPECT_EQ(dosWrite(h, millennium.data(), 6).ax, 6);
    DosDate date = dosGetDate();
    DosTime time = dosGetTime();
    EXPECT_EQ(date.year, 1999);
    EXPECT_EQ(date.month, 12);
    EXPECT_EQ(date.day, 31);
    EXPECT_EQ(time.hour, 23);
    EXPECT_EQ(time.minute, 59);
    EXPECT_EQ(time.second, 58);
    // An hour the clock cannot have leaves it as it is.
    const std::array<uint8_t, 6> badHour = {0x88, 0x1C, 0, 24, 0, 0};
    EXPECT_EQ(dosWrite(h, badHour.data(), 6).ax, 6);
    EXPECT_EQ(dosGetTime().hour, 23);
    dosClose(h);
}

// The command interpreter's redirections and file commands name devices as
// programs do: what they write goes to the device, no host file is made,
// and the host files that carry such names stay as they were.
TEST(dos_devices, theInterpretersRedirectionsAndFileCommandsGoToTheDevice) {
    registerCommandInterpreter();
    for (const DeviceCase& d : DEVICES) {
        if (std::string(d.name) == "CON") continue;   // its output is the console's, a case of its own
        SCOPED_TRACE(d.name);
        DeviceDrive t;
        std::string name = d.name;
        writeHostFile(t.dir.file("T.BAT"), "@ECHO OFF\r\nECHO x > " + name + "\r\nECHO x >> sub\\" + name +
                                               ".txt\r\nCOPY T.BAT " + name + "\r\nDEL " + name + "\r\nREN " +
                                               name + " OTHER.TXT\r\nREN T.BAT " + name + "\r\nECHO done\r\n");
        std::set<std::string> before = namesUnder(t.dir.path());
        Session s(headlessSettings(t.dir));
        s.start("COMMAND.COM", " /C T.BAT");
        s.runUntilIdle();
        ASSERT_TRUE(s.ended()) << s.consoleOutput();
        EXPECT_NE(s.consoleOutput().find("done\r\n"), std::string::npos) << s.consoleOutput();
        EXPECT_EQ(s.consoleOutput().find('x'), std::string::npos) << "the echo went to the device";
        t.expectHostFilesUntouched(before);
    }
}
