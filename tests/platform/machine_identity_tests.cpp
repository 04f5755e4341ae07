// What the machine says it is, as a program asks: a guest of our own reads
// the ROM's date and model byte, INT 11h, 12h and 15h C0h, the ports the
// BIOS data area lists and the registers of the first serial port, the
// maths chip, the mouse driver's reset, 24h and 6Dh, and the video BIOS's
// 12h BL=10h and 1A00h; it keeps what it got at CS:E000h and parks on a
// key. Each case is a session of its own with the settings it names.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "host/headless_driver.h"
#include "host/session.h"
#include "tests/platform/guest_support.h"

namespace {

// Where the guest keeps each answer, from CS:E000h.
namespace got {
constexpr uint16_t date = 0x00;          // 8 bytes from F000:FFF5
constexpr uint16_t model = 0x08;         // byte F000:FFFE
constexpr uint16_t equipment = 0x0A;     // INT 11h AX
constexpr uint16_t memory = 0x0C;        // INT 12h AX
constexpr uint16_t configFlags = 0x0E;   // INT 15h C0h: AH, then carry in the high byte
constexpr uint16_t configTable = 0x10;   // its first 10 bytes at ES:BX
constexpr uint16_t configEs = 0x1A;
constexpr uint16_t configBx = 0x1C;
constexpr uint16_t biosPorts = 0x20;     // 40:00h..40:0Fh
constexpr uint16_t com1 = 0x30;          // IIR, LSR, MSR, scratch, MSR in loopback, LSR with the byte,
                                         // the byte, LSR after it
constexpr uint16_t fpuStatus = 0x38;     // FNINIT, FNSTSW: 0 with a maths chip, left at 5A5Ah without
constexpr uint16_t fpuControl = 0x3A;    // FNSTCW: 037Fh after FNINIT
constexpr uint16_t mouseReset = 0x3C;    // AX, BX
constexpr uint16_t mouseVersion = 0x40;  // 24h: BX, CX
constexpr uint16_t mouseString = 0x44;   // 6Dh: the two bytes at ES:DI
constexpr uint16_t egaInfo = 0x4A;       // 12h BL=10h: BX, CX
constexpr uint16_t display = 0x4E;       // 1A00h: AX, BX
constexpr uint16_t com2Status = 0x52;    // LSR at 2FDh
constexpr uint16_t mark = 0x54;
}  // namespace got
constexpr uint16_t RESULTS = 0xE000;
constexpr uint16_t CAME_BACK = 0x600D;

constexpr const char* PROBE = R"(
        mov di, 0E000h
        push ds
        mov ax, 0F000h
        mov ds, ax
        mov si, 0FFF5h
        mov cx, 8
        rep movsb                       ; the date
        mov al, [0FFFEh]
        mov [es:0E008h], al             ; the model byte
        pop ds
        mov ax, 0A1A2h
        int 11h
        mov [0E00Ah], ax
        mov ax, 0A1A2h
        int 12h
        mov [0E00Ch], ax
        push es
        mov ah, 0C0h
        stc
        int 15h
        mov al, 0
        adc al, 0
        xchg al, ah
        mov [cs:0E00Eh], ax
        mov [cs:0E01Ah], es
        mov [cs:0E01Ch], bx
        push ds
        push es
        pop ds
        mov si, bx
        push cs
        pop es
        mov di, 0E010h
        mov cx, 10
        rep movsb
        pop ds
        pop es
        push ds
        mov ax, 40h
        mov ds, ax
        xor si, si
        mov di, 0E020h
        mov cx, 16
        rep movsb                       ; the ports the BIOS lists
        pop ds
        mov dx, 3FAh
        in al, dx
        mov [0E030h], al
        mov dx, 3FDh
        in al, dx
        mov [0E031h], al
        mov dx, 3FEh
        in al, dx
        mov [0E032h], al
        mov dx, 3FFh
        mov al, 5Ah
        out dx, al
        in al, dx
        mov [0E033h], al
        mov dx, 3FCh
        mov al, 1Fh                     ; loopback, every output on
        out dx, al
        mov dx, 3FEh
        in al, dx
        mov [0E034h], al
        mov dx, 3F8h
        mov al, 0C3h
        out dx, al
        mov dx, 3FDh
        in al, dx
        mov [0E035h], al
        mov dx, 3F8h
        in al, dx
        mov [0E036h], al
        mov dx, 3FDh
        in al, dx
        mov [0E037h], al
        mov dx, 3FCh
        xor al, al
        out dx, al
        mov word [0E038h], 5A5Ah
        mov word [0E03Ah], 5A5Ah
        fninit
        fnstsw [0E038h]
        fnstcw [0E03Ah]
        xor ax, ax
        int 33h
        mov [0E03Ch], ax
        mov [0E03Eh], bx
        mov ax, 24h
        xor bx, bx
        mov cx, 0A1A2h
        int 33h
        mov [0E040h], bx
        mov [0E042h], cx
        push es
        mov ax, 6Dh
        int 33h
        mov ax, [es:di]
        mov [cs:0E044h], ax
        pop es
        mov ax, 1200h
        mov bx, 0FF10h
        mov cx, 0A1A2h
        int 10h
        mov [0E04Ah], bx
        mov [0E04Ch], cx
        mov ax, 1A00h
        mov bx, 0A1A2h
        int 10h
        mov [0E04Eh], ax
        mov [0E050h], bx
        mov dx, 2FDh
        in al, dx
        mov [0E052h], al
        mov word [0E054h], 600Dh
        xor ah, ah
        int 16h
        mov ax, 4C00h
        int 21h
)";

struct IdentityCase {
    const char* name;
    std::function<void(MachineSettings&, const TempDir&)> settings;
    uint16_t equipment;
    uint16_t com1, com2, lpt1;           // 40:00h, 40:02h, 40:08h
    uint16_t mouseAx, mouseBx;           // the driver's reset
    uint16_t egaBx, egaCx;               // 12h BL=10h
    uint8_t displayCode;                 // 1A00h's BL
};

auto keep = [](MachineSettings&, const TempDir&) {};

// Equipment bits: 1 the maths chip, 2 the mouse port, 20h 80 x 25 colour
// (30h mono), 400h two serial ports, 4000h a printer port, 1 and 40h the
// diskette drives.
const IdentityCase CASES[] = {
    {"the default machine", keep, 0x0426, 0x3F8, 0x2F8, 0, 0xFFFF, 2, 0x0003, 0x0009, 8},
    {"a monochrome VGA", [](MachineSettings& s, const TempDir&) { s.video = VideoAdapter::vgaMono; }, 0x0436, 0x3F8,
     0x2F8, 0, 0xFFFF, 2, 0x0103, 0x000B, 7},
    {"an EGA", [](MachineSettings& s, const TempDir&) { s.video = VideoAdapter::ega; }, 0x0426, 0x3F8, 0x2F8, 0,
     0xFFFF, 2, 0x0003, 0x0009, 4},
    // A CGA's BIOS has no 12h: BX and CX come back as they went in.
    {"a CGA", [](MachineSettings& s, const TempDir&) { s.video = VideoAdapter::cga; }, 0x0426, 0x3F8, 0x2F8, 0,
     0xFFFF, 2, 0xFF10, 0xA1A2, 2},
    {"no serial ports", [](MachineSettings& s, const TempDir&) { s.serial = SerialFitting::none; }, 0x0026, 0, 0, 0,
     0xFFFF, 2, 0x0003, 0x0009, 8},
    {"a printer on LPT1",
     [](MachineSettings& s, const TempDir& d) {
         s.printer = PrinterBackend::raw;
         s.printerPath = d.file("printed.bin");
     },
     0x4426, 0x3F8, 0x2F8, 0x378, 0xFFFF, 2, 0x0003, 0x0009, 8},
    {"a three-button mouse", [](MachineSettings& s, const TempDir&) { s.mouseButtons = 3; }, 0x0426, 0x3F8, 0x2F8, 0,
     0xFFFF, 3, 0x0003, 0x0009, 8},
    {"a driver without a mouse", [](MachineSettings& s, const TempDir&) { s.mouse = MouseFitting::absent; }, 0x0422,
     0x3F8, 0x2F8, 0, 0, 0, 0x0003, 0x0009, 8},
    {"drive A: mapped", [](MachineSettings& s, const TempDir& d) { s.drives.push_back({'A', d.path()}); }, 0x0427,
     0x3F8, 0x2F8, 0, 0xFFFF, 2, 0x0003, 0x0009, 8},
    {"drives A: and B: mapped",
     [](MachineSettings& s, const TempDir& d) {
         s.drives.push_back({'A', d.path()});
         s.drives.push_back({'B', d.path()});
     },
     0x0467, 0x3F8, 0x2F8, 0, 0xFFFF, 2, 0x0003, 0x0009, 8},
};

struct Probe {
    TempDir drive;
    std::unique_ptr<Session> session;
    std::unique_ptr<HeadlessDriver> user;
    uint16_t segment = 0;

    explicit Probe(const IdentityCase& c, uint16_t memoryKb = 640) {
        assembleCom(drive, "PROBE.COM", PROBE);
        MachineSettings s = headlessSettings(drive);
        s.memoryKb = memoryKb;
        c.settings(s, drive);
        session = std::make_unique<Session>(s);
        user = std::make_unique<HeadlessDriver>(*session);
        session->start("PROBE.COM");
        user->idle();
        segment = session->machine().dos.currentPsp;
    }
    uint8_t byte(uint16_t at) { return session->machine().read8(linearAddress(segment, uint16_t(RESULTS + at))); }
    uint16_t word(uint16_t at) { return session->machine().read16(linearAddress(segment, uint16_t(RESULTS + at))); }
};

}  // namespace

TEST(machine_identity, eachSettingIsWhatTheBiosReports) {
    for (const IdentityCase& c : CASES) {
        SCOPED_TRACE(c.name);
        Probe p(c);
        ASSERT_FALSE(p.session->ended()) << p.session->failure();
        ASSERT_EQ(p.word(got::mark), CAME_BACK);
        EXPECT_EQ(p.word(got::equipment), c.equipment);
        EXPECT_EQ(p.word(got::biosPorts + 0), c.com1);
        EXPECT_EQ(p.word(got::biosPorts + 2), c.com2);
        EXPECT_EQ(p.word(got::biosPorts + 4), 0) << "COM3";
        EXPECT_EQ(p.word(got::biosPorts + 8), c.lpt1);
        EXPECT_EQ(p.word(got::biosPorts + 10), 0) << "LPT2";
        EXPECT_EQ(p.word(got::mouseReset), c.mouseAx);
        EXPECT_EQ(p.word(got::mouseReset + 2), c.mouseBx);
        EXPECT_EQ(p.word(got::egaInfo), c.egaBx);
        EXPECT_EQ(p.word(got::egaInfo + 2), c.egaCx);
        EXPECT_EQ(p.word(got::display), 0x1A1A) << "AL 1Ah, the service is there";
        EXPECT_EQ(p.word(got::display + 2), c.displayCode);
        // What the equipment word says of the serial ports, the ports say of themselves.
        bool serial = c.com1 != 0;
        EXPECT_EQ(p.byte(got::com1 + 1), serial ? 0x60 : 0xFF) << "line status";
        EXPECT_EQ(p.byte(got::com2Status), serial ? 0x60 : 0xFF) << "COM2's line status";
    }
}

TEST(machine_identity, theRomNamesAnAtOfAFixedDate) {
    Probe p(CASES[0]);
    ASSERT_EQ(p.word(got::mark), CAME_BACK);
    std::string date;
    for (int i = 0; i < 8; ++i) date.push_back(char(p.byte(uint16_t(got::date + i))));
    EXPECT_EQ(date, "06/10/92");
    EXPECT_EQ(p.byte(got::model), 0xFC);
    EXPECT_EQ(p.word(got::configFlags), 0x0000) << "carry clear, AH 0";
    EXPECT_EQ(p.word(got::configEs), 0xF000);
    EXPECT_EQ(p.word(got::configBx), 0xE6F5);
    // Eight bytes follow the count: model, submodel, revision, then the features:
    // a second interrupt controller, a clock chip and the keyboard intercept, no extended BIOS data.
    const uint8_t table[10] = {8, 0, 0xFC, 0x01, 0x00, 0x70, 0, 0, 0, 0};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(p.byte(uint16_t(got::configTable + i)), table[i]) << "table byte " << i;
}

TEST(machine_identity, theMemorySizeIsTheSessionsAndNoExtendedBiosAreaTakesItsTop) {
    for (uint16_t kb : {uint16_t(640), uint16_t(512), uint16_t(256)}) {
        SCOPED_TRACE(kb);
        Probe p(CASES[0], kb);
        ASSERT_EQ(p.word(got::mark), CAME_BACK);
        EXPECT_EQ(p.word(got::memory), kb);
        EXPECT_EQ(p.word(got::biosPorts + 0x0E), 0) << "40:0Eh, an extended BIOS data area's segment";
    }
}

TEST(machine_identity, theMathsChipTheEquipmentWordClaimsAnswers) {
    Probe p(CASES[0]);
    ASSERT_EQ(p.word(got::mark), CAME_BACK);
    ASSERT_TRUE(p.word(got::equipment) & 0x0002);
    EXPECT_EQ(p.word(got::fpuStatus), 0) << "FNSTSW after FNINIT";
    EXPECT_EQ(p.word(got::fpuControl), 0x037F) << "FNSTCW after FNINIT";
}

// A null modem: the transmitter always empty, nothing received, no carrier,
// no interrupt pending; the scratch register and the loopback work, as the
// tests that tell a port from an empty slot expect.
TEST(machine_identity, theSerialPortIsThereWithNothingOnTheLine) {
    Probe p(CASES[0]);
    ASSERT_EQ(p.word(got::mark), CAME_BACK);
    struct Read {
        const char* what;
        uint16_t at;
        uint8_t value;
    };
    const Read READS[] = {
        {"interrupt identification", got::com1 + 0, 0x01}, {"line status", got::com1 + 1, 0x60},
        {"modem status", got::com1 + 2, 0x00},             {"scratch", got::com1 + 3, 0x5A},
        {"modem status in loopback", got::com1 + 4, 0xF0}, {"line status, a byte looped", got::com1 + 5, 0x61},
        {"the byte looped", got::com1 + 6, 0xC3},          {"line status after it", got::com1 + 7, 0x60},
    };
    for (const Read& r : READS) EXPECT_EQ(p.byte(r.at), r.value) << r.what;
}

TEST(machine_identity, theMouseDriverGivesItsVersionAndAPs2Mouse) {
    Probe p(CASES[0]);
    ASSERT_EQ(p.word(got::mark), CAME_BACK);
    EXPECT_EQ(p.word(got::mouseVersion), 0x0626) << "BX: 6.26";
    EXPECT_EQ(p.word(got::mouseVersion + 2), 0x0400) << "CX: a PS/2 mouse, interrupt 0 as the PS/2 port's";
    EXPECT_EQ(p.byte(got::mouseString), 0x06);
    EXPECT_EQ(p.byte(got::mouseString + 1), 0x26);
}
