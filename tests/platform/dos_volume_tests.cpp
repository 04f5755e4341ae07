// A drive's serial number and volume label as programs ask DOS for them:
// 69h's record and a find with the label's attribute alone (08h), with and
// without --label, set through 69h and refused where DOS may not write. A
// guest of our own keeps what it got at CS:E000h and parks on a key.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "host/headless_driver.h"
#include "host/session.h"
#include "platform/dos_services.h"
#include "tests/platform/guest_support.h"

namespace {

// Where the guest keeps each answer, from CS:E000h.
namespace got {
constexpr uint16_t getCarry = 0x00;      // 6900h on C:: carry, then AX
constexpr uint16_t getAx = 0x02;
constexpr uint16_t record = 0x04;        // its 25 bytes: level, serial, label, file system
constexpr uint16_t rootCarry = 0x20;     // find-first C:\*.* with 08h: carry, AX
constexpr uint16_t rootAx = 0x22;
constexpr uint16_t rootDta = 0x24;       // the find buffer after it, 43 bytes
constexpr uint16_t subCarry = 0x50;      // the same in C:\SUB
constexpr uint16_t setCarry = 0x52;      // 6901h on C: with NEWLABEL, serial 12345678h
constexpr uint16_t setAx = 0x54;
constexpr uint16_t after = 0x56;         // 6900h again: the record's 25 bytes
constexpr uint16_t afterFindCarry = 0x70;
constexpr uint16_t afterDta = 0x72;      // find-first with 08h again, the buffer
constexpr uint16_t mark = 0xA0;
}  // namespace got
constexpr uint16_t RESULTS = 0xE000;
constexpr uint16_t CAME_BACK = 0x600D;

constexpr const char* PROBE = R"(
        mov ax, 6900h
        mov bl, 3
        mov dx, 0E004h
        int 21h
        call keep_flags
        mov [0E000h], cx
        mov [0E002h], ax
        mov dx, 0E024h
        mov ah, 1Ah
        int 21h
        mov dx, root
        mov cx, 08h
        mov ah, 4Eh
        int 21h
        call keep_flags
        mov [0E020h], cx
        mov [0E022h], ax
        mov dx, 0E0C0h          ; a scratch buffer for the search below the root
        mov ah, 1Ah
        int 21h
        mov dx, sub
        mov cx, 08h
        mov ah, 4Eh
        int 21h
        call keep_flags
        mov [0E050h], cx
        mov ax, 6901h
        mov bl, 3
        mov dx, newrec
        int 21h
        call keep_flags
        mov [0E052h], cx
        mov [0E054h], ax
        mov ax, 6900h
        mov bl, 0
        mov dx, 0E056h
        int 21h
        mov dx, 0E072h
        mov ah, 1Ah
        int 21h
        mov dx, root
        mov cx, 08h
        mov ah, 4Eh
        int 21h
        call keep_flags
        mov [0E070h], cx
        mov word [0E0A0h], 600Dh
        xor ah, ah
        int 16h
        mov ax, 4C00h
        int 21h
keep_flags:                     ; CX 1 when carry is set, else 0
        mov cx, 0
        adc cx, 0
        ret
root:   db 'C:\*.*', 0
sub:    db 'C:\SUB\*.*', 0
newrec: dw 0
        dd 12345678h
        db 'NEWLABEL   '
        db 'FAT16   '
)";

struct Probe {
    std::unique_ptr<TempDir> owned;
    const TempDir& drive;
    std::unique_ptr<Session> session;
    std::unique_ptr<HeadlessDriver> user;
    uint16_t segment = 0;

    explicit Probe(const char* label, const TempDir* shared = nullptr)
        : owned(shared ? nullptr : std::make_unique<TempDir>()), drive(shared ? *shared : *owned) {
        std::filesystem::create_directories(drive.file("SUB"));
        assembleCom(drive, "PROBE.COM", PROBE);
        MachineSettings s = headlessSettings(drive);
        if (label) s.labels.push_back({'C', label});
        session = std::make_unique<Session>(s);
        user = std::make_unique<HeadlessDriver>(*session);
        session->start("PROBE.COM");
        user->idle();
        segment = session->machine().dos.currentPsp;
    }
    uint8_t byte(uint16_t at) { return session->machine().read8(linearAddress(segment, uint16_t(RESULTS + at))); }
    uint16_t word(uint16_t at) { return session->machine().read16(linearAddress(segment, uint16_t(RESULTS + at))); }
    uint32_t dword(uint16_t at) { return word(at) | uint32_t(word(uint16_t(at + 2))) << 16; }
    std::string text(uint16_t at, std::size_t n) {
        std::string s;
        for (std::size_t i = 0; i < n; ++i) s.push_back(char(byte(uint16_t(at + i))));
        return s;
    }
    // The name a find left in its buffer, up to its 0.
    std::string foundName(uint16_t buffer) {
        std::string s = text(uint16_t(buffer + findBuffer::name), 13);
        return s.substr(0, s.find('\0'));
    }
};

struct LabelCase {
    const char* name;
    const char* label;                 // --label C=...; null: none
    const char* recordLabel;           // 69h's 11 characters
    const char* found;                 // the find's name; null: nothing found
};

// A label longer than 8 characters is found as a name and an extension.
const LabelCase CASES[] = {
    {"no label", nullptr, "NO NAME    ", nullptr},
    {"a short label", "GAMES", "GAMES      ", "GAMES"},
    {"a label of 11 characters", "COLLECTION1", "COLLECTION1", "COLLECTI.ON1"},
};

}  // namespace

TEST(dos_volume, theLabelAndSerialNumberAreWhatTheSessionGives) {
    for (const LabelCase& c : CASES) {
        SCOPED_TRACE(c.name);
        Probe p(c.label);
        ASSERT_FALSE(p.session->ended()) << p.session->failure();
        ASSERT_EQ(p.word(got::mark), CAME_BACK);
        EXPECT_EQ(p.word(got::getCarry), 0) << "6900h's carry";
        EXPECT_EQ(p.word(got::record), 0) << "the info level";
        EXPECT_NE(p.dword(got::record + 2), 0u) << "a serial number";
        EXPECT_EQ(p.text(got::record + 6, 11), c.recordLabel);
        EXPECT_EQ(p.text(got::record + 17, 8), "FAT16   ");
        if (c.found) {
            EXPECT_EQ(p.word(got::rootCarry), 0) << "the label is found";
            EXPECT_EQ(p.foundName(got::rootDta), c.found);
            EXPECT_EQ(p.byte(got::rootDta + findBuffer::attribute), dosAttr::volumeLabel);
        } else {
            // As DOS on a disk without a label: no more files.
            EXPECT_EQ(p.word(got::rootCarry), 1);
            EXPECT_EQ(p.word(got::rootAx), dosError::noMoreFiles);
        }
        EXPECT_EQ(p.word(got::subCarry), 1) << "a folder below the root holds no label";
    }
}

TEST(dos_volume, aSetSerialNumberAndLabelLastForTheSession) {
    Probe p("GAMES");
    ASSERT_EQ(p.word(got::mark), CAME_BACK);
    EXPECT_EQ(p.word(got::setCarry), 0) << "6901h on a drive DOS may write";
    EXPECT_EQ(p.dword(got::after + 2), 0x12345678u);
    EXPECT_EQ(p.text(got::after + 6, 11), "NEWLABEL   ");
    EXPECT_EQ(p.word(got::afterFindCarry), 0);
    EXPECT_EQ(p.foundName(got::afterDta), "NEWLABEL");
}

// The same folder is the same disk in every session; another folder is another disk.
TEST(dos_volume, theSerialNumberFollowsTheHostFolder) {
    TempDir folder, other;
    uint32_t first = Probe(nullptr, &folder).dword(got::record + 2);
    uint32_t again = Probe("LABELLED", &folder).dword(got::record + 2);
    uint32_t elsewhere = Probe(nullptr, &other).dword(got::record + 2);
    EXPECT_EQ(first, again);
    EXPECT_NE(first, elsewhere);
}
