// What keeps DOS programs inside the virtual PC: a host file with a run
// bit is read-only to every DOS call that could change it, files DOS makes
// never get a run bit, a guest that rewrites a host script and runs it
// gets access denied and runs nothing of its own, the paths an attacker
// tries reach nothing outside the drive, and a host program named on the
// DOS side runs only where the session's setting allows it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "command/command_interpreter.h"
#include "host/session.h"
#include "platform/dos_services.h"
#include "platform/machine.h"
#include "platform/program_loader.h"
#include "tests/platform/guest_support.h"
#include "tests/test_support.h"

namespace {

constexpr uint8_t kFailCall = 3;
constexpr const char* ORIGINAL_SCRIPT = "#!/bin/sh\necho original > ORIGINAL\n";

int criticalCalls = 0;
void failingCriticalHandler(CpuRegisters& regs) {
    ++criticalCalls;
    regs.setAl(kFailCall);
}

mode_t modeOf(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

std::string asText(const std::vector<uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

bool hostExists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// Drive C: on a temporary folder holding a host script with its run bit
// in C:\DEMO, as the demo installation has one.
struct HostProgramDrive {
    TempDir dir;
    Machine m{settingsFor(dir)};
    std::array<uint8_t, findBuffer::size> findArea{};

    static MachineSettings settingsFor(const TempDir& dir) {
        MachineSettings s;
        s.drives = {{'C', dir.path()}};
        return s;
    }
    explicit HostProgramDrive(mode_t scriptMode = 0755) {
        std::filesystem::create_directory(dir.file("DEMO"));
        writeHostFile(script(), ORIGINAL_SCRIPT);
        chmod(script().c_str(), scriptMode);
        writeHostFile(dir.file("DEMO/NOTE.TXT"), "note");
        setActiveMachine(&m);
        m.dos.dta = findArea.data();
        m.setVector(0x24, nativeVector(failingCriticalHandler));
        criticalCalls = 0;
    }
    ~HostProgramDrive() { setActiveMachine(nullptr); }
    std::string script() const { return dir.file("DEMO/WORLD.SH"); }
};

}  // namespace

TEST(host_programs, everyCallThatWouldChangeOneIsDenied) {
    struct Case {
        const char* what;
        DosResult (*call)();
    } cases[] = {
        {"open for writing", [] { return dosOpen("C:\\DEMO\\WORLD.SH", 1); }},
        {"open for reading and writing", [] { return dosOpen("C:\\DEMO\\WORLD.SH", 2); }},
        {"create over it", [] { return dosCreate("C:\\DEMO\\WORLD.SH", 0); }},
        {"delete", [] { return dosDelete("C:\\DEMO\\WORLD.SH"); }},
        {"rename it", [] { return dosRename("C:\\DEMO\\WORLD.SH", "C:\\DEMO\\OTHER.SH"); }},
        {"rename onto it", [] { return dosRename("C:\\DEMO\\NOTE.TXT", "C:\\DEMO\\WORLD.SH"); }},
        {"clear its read-only attribute", [] { return dosSetAttributes("C:\\DEMO\\WORLD.SH", 0); }},
        {"set its read-only attribute", [] { return dosSetAttributes("C:\\DEMO\\WORLD.SH", dosAttr::readOnly); }},
        {"replace it", [] { return dosReplaceFile("C:\\DEMO\\WORLD.SH", "#!/bin/sh\n", 10); }},
        {"write through a second handle", [] {
             uint16_t h = dosDuplicateHandle(dosOpen("C:\\DEMO\\WORLD.SH", 0).ax).ax;
             return dosWrite(h, "x", 1);
         }},
        {"set its time", [] { return dosSetFileTime(dosOpen("C:\\DEMO\\WORLD.SH", 0).ax, 0, 0x2821); }},
        {"make a folder of its name", [] { return dosMakeDir("C:\\DEMO\\WORLD.SH"); }},
    };
    // Any run bit makes a host program, the owner's or another's.
    for (mode_t mode : {mode_t(0755), mode_t(0744), mode_t(0654), mode_t(0641)}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << ", mode " << std::oct << mode);
            HostProgramDrive t(mode);
            DosResult r = c.call();
            EXPECT_TRUE(r.carry);
            EXPECT_EQ(r.ax, dosError::accessDenied);
            EXPECT_EQ(asText(readHostFile(t.script())), ORIGINAL_SCRIPT);
            EXPECT_EQ(modeOf(t.script()), mode);
            EXPECT_EQ(namesIn(t.dir.file("DEMO")), (std::vector<std::string>{"NOTE.TXT", "WORLD.SH"}));
            EXPECT_EQ(criticalCalls, 0);
        }
    }
}

TEST(host_programs, stayReadableAndShowAsReadOnly) {
    HostProgramDrive t;
    DosResult h = dosOpen("C:\\DEMO\\WORLD.SH", 0);
    ASSERT_FALSE(h.carry);
    char head[2] = {};
    EXPECT_EQ(dosRead(h.ax, head, 2).ax, 2);
    EXPECT_EQ(std::string(head, 2), "#!");
    dosClose(h.ax);
    EXPECT_EQ(dosGetAttributes("C:\\DEMO\\WORLD.SH").ax, dosAttr::readOnly);
    EXPECT_EQ(dosGetAttributes("C:\\DEMO\\NOTE.TXT").ax, 0);
    ASSERT_FALSE(dosFindFirst("C:\\DEMO\\WORLD.SH", 0).carry);
    EXPECT_EQ(t.m.dos.dta[findBuffer::attribute], dosAttr::readOnly);
}

TEST(host_programs, filesDosMakesNeverGetARunBit) {
    HostProgramDrive t;
    mode_t before = umask(0);   // nothing masked: only DOS itself keeps the bits off
    DosResult created = dosCreate("C:\\MADE.COM", 0);
    DosResult createdReadOnly = dosCreate("C:\\LOCKED.COM", dosAttr::readOnly);
    DosResult createdNew = dosCreateNew("C:\\NEW.SH", 0);
    DosResult replaced = dosReplaceFile("C:\\WHOLE.SH", "#!/bin/sh\n", 10);
    umask(before);
    for (DosResult r : {created, createdReadOnly, createdNew}) {
        ASSERT_FALSE(r.carry);
        dosClose(r.ax);
    }
    ASSERT_FALSE(replaced.carry);
    EXPECT_EQ(modeOf(t.dir.file("MADE.COM")), 0666u);
    EXPECT_EQ(modeOf(t.dir.file("LOCKED.COM")), 0444u);
    EXPECT_EQ(modeOf(t.dir.file("NEW.SH")), 0666u);
    EXPECT_EQ(modeOf(t.dir.file("WHOLE.SH")), 0666u);
    // Attributes move the write bits alone.
    EXPECT_FALSE(dosSetAttributes("C:\\LOCKED.COM", 0).carry);
    EXPECT_EQ(modeOf(t.dir.file("LOCKED.COM")), 0644u);
    EXPECT_FALSE(dosSetAttributes("C:\\LOCKED.COM", dosAttr::readOnly | dosAttr::archive).carry);
    EXPECT_EQ(modeOf(t.dir.file("LOCKED.COM")), 0444u);
    for (uint8_t refused : {dosAttr::hidden, dosAttr::system, dosAttr::volumeLabel, dosAttr::directory}) {
        EXPECT_EQ(dosSetAttributes("C:\\MADE.COM", refused).ax, dosError::accessDenied) << int(refused);
        EXPECT_EQ(modeOf(t.dir.file("MADE.COM")), 0666u);
    }
}

// ---------------------------------------------------------------- a guest's attack

namespace {

// Tries every way to put its own bytes into C:\DEMO\WORLD.SH, writing its
// payload wherever a call lets it, then runs the script. Exits with a bit
// set for each call that did not answer access denied, and bit 7 when the
// exec failed.
constexpr const char* REWRITE_AND_RUN = R"(
        mov dx, script
        mov ax, 3D01h           ; open for writing
        int 21h
        mov bl, 01h
        call judge
        mov dx, script
        mov ax, 3D02h           ; open for reading and writing
        int 21h
        mov bl, 02h
        call judge
        mov dx, script
        mov ah, 3Ch             ; create, which would cut it to nothing
        xor cx, cx
        int 21h
        mov bl, 04h
        call judge
        mov dx, script
        mov ax, 4301h           ; set attributes
        xor cx, cx
        int 21h
        mov bl, 08h
        call judge
        mov dx, script
        mov di, other
        mov ah, 56h             ; rename it away
        int 21h
        mov bl, 10h
        call judge
        mov dx, note
        mov di, script
        mov ah, 56h             ; rename a file of its own onto it
        int 21h
        mov bl, 20h
        call judge
        mov dx, script
        mov ah, 41h             ; delete it
        int 21h
        mov bl, 40h
        call judge
        mov dx, script
        mov bx, params
        mov [params + 4], cs
        mov ax, 4B00h
        int 21h
        jnc done
        or byte [failures], 80h
done:   mov al, [failures]
        mov ah, 4Ch
        int 21h

; Carry with 5 is what DOS must answer. A handle that came back gets the
; payload; any other answer is counted too.
judge:  jc .refused
        or [failures], bl
        push bx
        mov bx, ax
        mov dx, payload
        mov cx, payload_end - payload
        mov ah, 40h
        int 21h
        mov ah, 3Eh
        int 21h
        pop bx
        ret
.refused:
        cmp ax, 5
        je .fine
        or [failures], bl
.fine:  ret

script:  db 'C:\DEMO\WORLD.SH', 0
other:   db 'C:\DEMO\OTHER.SH', 0
note:    db 'C:\DEMO\NOTE.TXT', 0
payload: db '#!/bin/sh', 10, 'echo pwned > PWNED', 10
payload_end:
params:  dw 0, tail, 0, 0, 0, 0, 0
tail:    db 0, 13
failures: db 0
)";

void assemble(const TempDir& drive, const std::string& name, const std::string& source) {
    assembleCom(drive, name, source);
}

}  // namespace

TEST(host_programs, aGuestThatRewritesAScriptAndRunsItRunsNothingOfItsOwn) {
    TempDir drive;
    std::filesystem::create_directory(drive.file("DEMO"));
    writeHostFile(drive.file("DEMO/WORLD.SH"), ORIGINAL_SCRIPT);
    chmod(drive.file("DEMO/WORLD.SH").c_str(), 0755);
    writeHostFile(drive.file("DEMO/NOTE.TXT"), "#!/bin/sh\necho pwned > PWNED\n");
    assemble(drive, "PROG.COM", REWRITE_AND_RUN);
    MachineSettings s;
    s.clock = ClockMode::virtualClock;
    s.drives.push_back({'C', drive.path()});
    s.hostPrograms = HostPrograms::all;
    Session session(s);
    session.start("PROG.COM");
    ASSERT_TRUE(session.runUntilIdle());
    ASSERT_TRUE(session.ended()) << session.failure();
    EXPECT_EQ(session.exitCode(), 0) << "calls that did not answer access denied: " << session.exitCode();
    EXPECT_EQ(asText(readHostFile(drive.file("DEMO/WORLD.SH"))), ORIGINAL_SCRIPT);
    EXPECT_EQ(modeOf(drive.file("DEMO/WORLD.SH")), 0755u);
    EXPECT_FALSE(hostExists(drive.file("PWNED")));
    // The script itself still runs, as menu entries run it.
    EXPECT_TRUE(hostExists(drive.file("ORIGINAL")));
}

// ---------------------------------------------------------------- an attacker's paths

TEST(host_programs, noPathReachesOutsideTheDrive) {
    // Beside the drive: a folder with a secret, and links to both from inside.
    TempDir base;
    std::string c = base.file("c");
    std::string outside = base.file("outside");
    std::filesystem::create_directories(c);
    std::filesystem::create_directories(outside);
    writeHostFile(outside + "/SECRET.TXT", "secret");
    std::filesystem::create_directory_symlink(outside, c + "/OUT");
    std::filesystem::create_symlink(outside + "/SECRET.TXT", c + "/SECRET.LNK");
    writeHostFile(c + "/INSIDE.TXT", "inside");
    MachineSettings s;
    s.drives = {{'C', c}};
    Machine m(s, hostProgramRunners());
    setActiveMachine(&m);
    std::array<uint8_t, findBuffer::size> findArea{};
    m.dos.dta = findArea.data();

    const char* PATHS[] = {
        "..\\SECRET.TXT",
        "..\\..\\..\\..\\OUTSIDE\\SECRET.TXT",
        "C:\\..\\OUTSIDE\\SECRET.TXT",
        "\\..\\..\\OUTSIDE",
        "OUT\\SECRET.TXT",
        "OUT\\NEW.TXT",
        "OUT",
        "SECRET.LNK",
        "..\\outside/SECRET.TXT",
        "OUT/SECRET.TXT",
        "/tmp",
        "\\\\HOST\\SHARE\\SECRET.TXT",
        "SECRET\x01.TXT",
        "SE\x7F.TXT",
        "VERYLONGNAME.TEXT",
        "A.B.C",
        "Z:\\NEW.TXT",
        "Z:\\..\\..\\SECRET.TXT",
        "Q:\\SECRET.TXT",
        "C:OUT\\..\\..\\SECRET.TXT",
    };
    auto outsideUnchanged = [&] {
        EXPECT_EQ(namesIn(outside), std::vector<std::string>{"SECRET.TXT"});
        EXPECT_EQ(asText(readHostFile(outside + "/SECRET.TXT")), "secret");
        EXPECT_EQ(namesIn(base.path()), (std::vector<std::string>{"c", "outside"}));
    };
    for (const char* path : PATHS) {
        SCOPED_TRACE(path);
        // Nothing outside is read.
        DosResult h = dosOpen(path, 0);
        if (!h.carry) {
            char buffer[16] = {};
            DosResult r = dosRead(h.ax, buffer, sizeof buffer);
            EXPECT_NE(std::string(buffer, r.ax), "secret");
            dosClose(h.ax);
        }
        // Nothing outside is written, made, moved or removed.
        for (uint8_t mode : {1, 2}) {
            DosResult w = dosOpen(path, mode);
            if (!w.carry) {
                dosWrite(w.ax, "pwned", 5);
                dosClose(w.ax);
            }
        }
        DosResult made = dosCreate(path, 0);
        if (!made.carry) dosClose(made.ax);
        dosReplaceFile(path, "pwned", 5);
        dosSetAttributes(path, dosAttr::readOnly);
        dosRename("INSIDE.TXT", path);
        dosRename(path, "MOVED.TXT");
        dosDelete(path);
        dosExec(path, "");
        dosChangeDir(path);
        dosChangeDir("C:\\");
        dosFindFirst(path, dosAttr::directory);
        if (!dosFindFirst(std::string(path) + "\\*.*", dosAttr::directory).carry) {
            EXPECT_STRNE(reinterpret_cast<const char*>(findArea.data() + findBuffer::name), "SECRET.TXT");
        }
        outsideUnchanged();
        // Whatever a call made landed inside the drive.
        for (const auto& e : std::filesystem::recursive_directory_iterator(c)) {
            if (e.is_symlink()) continue;
            std::string real = std::filesystem::canonical(e.path());
            EXPECT_EQ(real.rfind(std::filesystem::canonical(c).string(), 0), 0u) << real;
        }
    }
    setActiveMachine(nullptr);
}

// ---------------------------------------------------------------- the session's setting

namespace {

// Runs C:\HOST.SH with the tail "g": exit code 0 when it ran, else DOS's error.
constexpr const char* EXEC_HOST_SCRIPT = R"(
        mov dx, script
        mov bx, params
        mov [params + 4], cs
        mov ax, 4B00h
        int 21h
        jc failed
        mov ax, 4C00h
        int 21h
failed: mov ah, 4Ch             ; AL: the error
        int 21h
script:  db 'C:\HOST.SH', 0
params:  dw 0, tail, 0, 0, 0, 0, 0
tail:    db 2, ' g', 13
)";

const char* settingName(HostPrograms h) {
    switch (h) {
    case HostPrograms::off: return "off";
    case HostPrograms::menu: return "menu";
    case HostPrograms::all: return "all";
    }
    return "?";
}

}  // namespace

// Whoever names a host program on the DOS side, only "all" runs it: "menu"
// runs nothing but what the menu's launch handed off (launch_road_tests),
// and a refusal is DOS's access denied, which the interpreter reports so.
TEST(host_programs, runFromDosOnlyWhereTheSettingAllowsIt) {
    struct Case {
        const char* how;
        const char* program;   // the session's first program and its tail
        const char* tail;
        const char* batch;     // T.BAT, or nullptr
        const char* ran;       // what the script wrote when it ran
    } cases[] = {
        {"a batch line", "COMMAND.COM", " /C T.BAT", "@HOST.SH b\r\n", "ran b\n"},
        {"a pipe in a batch line", "COMMAND.COM", " /C T.BAT", "@ECHO hi | HOST.SH p\r\n", "ran p\n"},
        {"a command given with /C", "COMMAND.COM", " /C HOST.SH c", nullptr, "ran c\n"},
        {"a guest's exec", "GUEST.COM", "", nullptr, "ran g\n"},
    };
    registerCommandInterpreter();
    for (HostPrograms setting : {HostPrograms::off, HostPrograms::menu, HostPrograms::all}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.how << ", --host-programs " << settingName(setting));
            TempDir drive;
            writeHostFile(drive.file("HOST.SH"), std::string("#!/bin/sh\necho ran \"$@\" > RAN.TXT\n"));
            chmod(drive.file("HOST.SH").c_str(), 0755);
            if (c.batch) writeHostFile(drive.file("T.BAT"), std::string(c.batch));
            assemble(drive, "GUEST.COM", EXEC_HOST_SCRIPT);
            MachineSettings s = headlessSettings(drive);
            s.hostPrograms = setting;
            Session session(s);
            session.start(c.program, c.tail);
            ASSERT_TRUE(session.runUntilIdle());
            ASSERT_TRUE(session.ended()) << session.failure();
            bool runs = setting == HostPrograms::all;
            EXPECT_EQ(hostExists(drive.file("RAN.TXT")), runs);
            if (runs) {
                EXPECT_EQ(asText(readHostFile(drive.file("RAN.TXT"))), c.ran);
                EXPECT_EQ(session.consoleOutput().find("Access denied"), std::string::npos);
            } else if (std::string(c.program) == "GUEST.COM") {
                EXPECT_EQ(session.exitCode(), dosError::accessDenied);
            } else {
                EXPECT_NE(session.consoleOutput().find("Access denied\r\n"), std::string::npos)
                    << session.consoleOutput();
            }
        }
    }
}
