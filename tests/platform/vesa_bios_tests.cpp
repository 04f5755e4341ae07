// The VESA BIOS extensions of the SVGA through guest programs of our own
// run in a headless session: the controller's and the modes' information
// blocks, the extended mode sets and the pictures they show, the bank
// window moved through INT 10h and through its far-call entry, the
// logical scan line and display start scrolling the picture, direct
// colour, the 8-bit DAC, the failure codes, and the standard modes after.
// The guest keeps what it reads back in its own segment from WORK on and
// leaves that segment at 0000:04F0h; the pixels are the shot's.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "host/screenshot.h"
#include "platform/machine.h"
#include "platform/vesa_bios.h"
#include "tests/platform/guest_support.h"

namespace {

using Rgb = std::array<uint8_t, 3>;

constexpr uint32_t SEGMENT_REPORT = 0x4F0;
constexpr uint16_t WORK = 0x3F00;      // words the guest stores
constexpr uint16_t BLOCKS = 0x4000;    // information blocks it asks for

// The guest's prologue: its segment reported, ES at it. Its epilogue:
// a key awaited (the shot is taken meanwhile), then the end.
constexpr const char* PROLOGUE = R"(
        push ds
        xor ax, ax
        mov ds, ax
        mov [4F0h], cs
        pop ds
        push cs
        pop es
; AX (or %2) to the work word %1
%macro keep 1-2 ax
        mov [3F00h + 2 * %1], %2
%endmacro
%macro bank 1
        mov ax, 4F05h
        xor bx, bx
        mov dx, %1
        int 10h
%endmacro
%macro vbe 1
        mov ax, %1
        int 10h
%endmacro
)";

constexpr const char* WAIT_THEN_EXIT = R"(
        xor ah, ah
        int 16h
        mov ax, 4C00h
        int 21h
)";

struct VesaGuest {
    explicit VesaGuest(const std::string& body, VideoAdapter adapter = VideoAdapter::svga) {
        MachineSettings s = headlessSettings(drive);
        s.video = adapter;
        session = std::make_unique<Session>(s);
        user = std::make_unique<HeadlessDriver>(*session);
        assembleCom(drive, "PROG.COM", std::string(PROLOGUE) + body + WAIT_THEN_EXIT);
        session->start("PROG.COM", "");
        user->idle();
    }
    Machine& m() { return session->machine(); }
    uint32_t at(uint16_t offset) { return linearAddress(m().read16(SEGMENT_REPORT), offset); }
    uint8_t byte(uint16_t offset) { return m().read8(at(offset)); }
    uint16_t word(uint16_t offset) { return m().read16(at(offset)); }
    uint32_t dword(uint16_t offset) { return m().read32(at(offset)); }
    uint16_t kept(int i) { return word(uint16_t(WORK + 2 * i)); }
    uint32_t farTarget(uint16_t offset) {
        uint32_t p = dword(offset);
        return linearAddress(uint16_t(p >> 16), uint16_t(p));
    }
    std::string stringAt(uint32_t linear) {
        std::string s;
        for (uint8_t c; (c = m().read8(linear)) != 0 && s.size() < 256; ++linear) s.push_back(char(c));
        return s;
    }
    TempDir drive;
    std::unique_ptr<Session> session;
    std::unique_ptr<HeadlessDriver> user;
};

Rgb shotAt(const Frame& f, int x, int y) {
    const uint8_t* p = f.pixel(x, y);
    return {p[0], p[1], p[2]};
}

// The colour a DAC register of six bits holds now, as the shot shows it.
Rgb dacShown(const Machine& m, int index) {
    auto w = [](uint8_t v) { return uint8_t((v << 2) | (v >> 4)); };
    return {w(m.video.dac[index * 3]), w(m.video.dac[index * 3 + 1]), w(m.video.dac[index * 3 + 2])};
}

bool printable(const std::string& s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < 0x20 || c > 0x7E) return false;
    return true;
}

constexpr uint16_t OK = 0x004F, FAILED = 0x014F, NOT_IN_HARDWARE = 0x024F, NOT_IN_MODE = 0x034F;

// What each mode's information block must say.
struct ModeCase {
    uint16_t mode;
    uint16_t width, height, lineBytes;
    uint8_t bits, model, planes;
    std::array<uint8_t, 8> masks;     // red size, position, green, blue, reserved
    bool linear;
};
constexpr std::array<uint8_t, 8> NO_MASKS{};
constexpr std::array<uint8_t, 8> MASKS_555 = {5, 10, 5, 5, 5, 0, 1, 15};
constexpr std::array<uint8_t, 8> MASKS_565 = {5, 11, 6, 5, 5, 0, 0, 0};
constexpr ModeCase MODE_CASES[] = {
    {0x100, 640, 400, 640, 8, 4, 1, NO_MASKS, true},
    {0x101, 640, 480, 640, 8, 4, 1, NO_MASKS, true},
    {0x102, 800, 600, 100, 4, 3, 4, NO_MASKS, false},
    {0x103, 800, 600, 800, 8, 4, 1, NO_MASKS, true},
    {0x105, 1024, 768, 1024, 8, 4, 1, NO_MASKS, true},
    {0x110, 640, 480, 1280, 15, 6, 1, MASKS_555, true},
    {0x111, 640, 480, 1280, 16, 6, 1, MASKS_565, true},
    {0x113, 800, 600, 1600, 15, 6, 1, MASKS_555, true},
    {0x114, 800, 600, 1600, 16, 6, 1, MASKS_565, true},
    {0x116, 1024, 768, 2048, 15, 6, 1, MASKS_555, true},
    {0x117, 1024, 768, 2048, 16, 6, 1, MASKS_565, true},
};
constexpr uint32_t VIDEO_MEMORY = 2u << 20;

}  // namespace

// A caller without "VBE2" gets version 1.2 in 256 bytes and nothing past
// them; one with it gets 2.0 and its strings. Both point at the same list
// of modes in ROM, which holds every mode the adapter offers.
TEST(vesa_bios, controllerInformationFollowsTheVersionAsked) {
    VesaGuest g(R"(
        mov di, 4000h
        mov cx, 600h
        mov al, 0AAh
        rep stosb
        mov dword [4200h], 'VBE2'
        mov di, 4000h
        vbe 4F00h
        keep 0
        mov di, 4200h
        vbe 4F00h
        keep 1
)");
    ASSERT_EQ(g.kept(0), OK);
    ASSERT_EQ(g.kept(1), OK);
    const uint16_t V12 = BLOCKS, V20 = BLOCKS + 0x200;
    for (uint16_t block : {V12, V20}) {
        SCOPED_TRACE(block == V12 ? "1.2" : "2.0");
        EXPECT_EQ(g.dword(block), 0x41534556u);   // "VESA"
        EXPECT_EQ(g.dword(uint16_t(block + 0x0A)) & 1, 1u) << "the DAC switches to 8 bits";
        EXPECT_EQ(g.word(uint16_t(block + 0x12)), VIDEO_MEMORY / 0x10000);
        EXPECT_TRUE(printable(g.stringAt(g.farTarget(uint16_t(block + 0x06)))));
        std::vector<uint16_t> modes;
        uint32_t list = g.farTarget(uint16_t(block + 0x0E));
        EXPECT_GE(list, 0xC0000u) << "the list is in ROM, not in the caller's block";
        for (uint16_t mode; (mode = g.m().read16(list)) != 0xFFFF && modes.size() < 64; list += 2) modes.push_back(mode);
        std::vector<uint16_t> expected;
        for (const ModeCase& c : MODE_CASES) expected.push_back(c.mode);
        EXPECT_EQ(modes, expected);
    }
    EXPECT_EQ(g.word(V12 + 4), 0x0102);
    EXPECT_EQ(g.word(V20 + 4), 0x0200);
    for (uint16_t i = 0x14; i < 0x100; ++i) ASSERT_EQ(g.byte(uint16_t(V12 + i)), 0) << "1.2 has no field at " << i;
    for (uint16_t i = 0x100; i < 0x200; ++i) ASSERT_EQ(g.byte(uint16_t(V12 + i)), 0xAA) << "written past 256 bytes";
    for (uint16_t i = 0x200; i < 0x400; ++i) ASSERT_EQ(g.byte(uint16_t(V20 + i)), 0xAA) << "written past 512 bytes";
    for (uint16_t field : {0x16, 0x1A, 0x1E}) EXPECT_TRUE(printable(g.stringAt(g.farTarget(uint16_t(V20 + field))))) << field;
}

// Each mode of the list as 4F01h describes it: the one window of 64 KiB at
// A000h with its far-call entry, the picture, the memory model and masks,
// the pages the memory holds and the linear frame buffer's address.
TEST(vesa_bios, modeInformationDescribesEveryModeOffered) {
    VesaGuest g(R"(
        mov di, 4000h
        vbe 4F00h
        lds si, [4000h + 0Eh]
        mov di, 5000h
        mov bp, 0
next:   lodsw
        cmp ax, 0FFFFh
        je done
        mov cx, ax
        mov ax, 4F01h
        int 10h
        mov [cs:3F00h + bp], ax
        add bp, 2
        add di, 256
        jmp next
done:   push cs
        pop ds
)");
    for (std::size_t i = 0; i < std::size(MODE_CASES); ++i) {
        const ModeCase& c = MODE_CASES[i];
        SCOPED_TRACE(testing::Message() << std::hex << c.mode);
        uint16_t b = uint16_t(0x5000 + i * 256);
        ASSERT_EQ(g.kept(int(i)), OK);
        uint16_t attributes = g.word(b);
        EXPECT_EQ(attributes & 0x1B, 0x1B) << "supported, extended information, colour, graphics";
        EXPECT_EQ((attributes & 0x80) != 0, c.linear);
        EXPECT_EQ(g.byte(b + 0x02), 0x07) << "window A relocatable, readable, writable";
        EXPECT_EQ(g.byte(b + 0x03), 0) << "no window B";
        EXPECT_EQ(g.word(b + 0x04), 64);
        EXPECT_EQ(g.word(b + 0x06), 64);
        EXPECT_EQ(g.word(b + 0x08), 0xA000);
        uint32_t entry = g.farTarget(b + 0x0C);
        EXPECT_NE(g.m().read8(entry), 0) << "the window function has code";
        EXPECT_EQ(g.word(b + 0x10), c.lineBytes);
        EXPECT_EQ(g.word(b + 0x12), c.width);
        EXPECT_EQ(g.word(b + 0x14), c.height);
        EXPECT_EQ(g.byte(b + 0x18), c.planes);
        EXPECT_EQ(g.byte(b + 0x19), c.bits);
        EXPECT_EQ(g.byte(b + 0x1B), c.model);
        uint32_t memory = c.linear ? VIDEO_MEMORY : 0x10000;
        EXPECT_EQ(g.byte(b + 0x1D), std::min<uint32_t>(memory / (c.lineBytes * c.height) - 1, 255));
        for (int k = 0; k < 8; ++k) EXPECT_EQ(g.byte(uint16_t(b + 0x1F + k)), c.masks[k]) << "mask byte " << k;
        EXPECT_EQ(g.dword(b + 0x28), c.linear ? kLinearFrameBuffer : 0u);
    }
}

// Every mode set shows a picture of its size, 4F03h reports it, and the
// BIOS data area has its columns and rows of 8 x 16 cells.
TEST(vesa_bios, eachModeSetShowsItsPictureSize) {
    for (const ModeCase& c : MODE_CASES) {
        SCOPED_TRACE(testing::Message() << std::hex << c.mode);
        VesaGuest g("mov bx, " + std::to_string(c.mode) + R"(
        vbe 4F02h
        keep 0
        vbe 4F03h
        keep 1, bx
)");
        EXPECT_EQ(g.kept(0), OK);
        EXPECT_EQ(g.kept(1), c.mode);
        Frame f = g.user->shot();
        EXPECT_EQ(f.width, c.width);
        EXPECT_EQ(f.height, c.height);
        EXPECT_EQ(g.m().bios16(bda::videoColumns), c.width / 8);
        EXPECT_EQ(g.m().bios8(0x84), c.height / 16 - 1);
        ModeSize size = vesaModeSize(g.m());
        EXPECT_EQ(size.width, c.width);
        EXPECT_EQ(size.height, c.height);
    }
}

// 640 x 480 lies over five banks: pixels written in banks chosen through
// INT 10h and through the far call land where the picture shows them,
// and a bank chosen again reads back what was written there.
TEST(vesa_bios, banksChosenEitherWayPlacePixelsInThePicture) {
    VesaGuest g(R"(
        mov cx, 101h
        mov di, 5000h
        vbe 4F01h
        mov eax, [5000h + 0Ch]
        mov [winfunc], eax
        mov bx, 101h
        vbe 4F02h
        push word 0A000h
        pop es
        bank 0
        mov byte [es:10 * 640 + 10], 4
        bank 1
        mov byte [es:200 * 640 + 100 - 65536], 2
        xor bx, bx
        mov dx, 2
        call far [cs:winfunc]
        keep 0
        mov byte [es:300 * 640 + 320 - 2 * 65536], 1
        xor bx, bx
        mov dx, 4
        call far [cs:winfunc]
        mov byte [es:479 * 640 + 639 - 4 * 65536], 14
        xor bx, bx
        mov dx, 1
        call far [cs:winfunc]
        mov al, [es:200 * 640 + 100 - 65536]
        keep 1
        mov ax, 4F05h
        mov bx, 0100h
        int 10h
        keep 2
        keep 3, dx
        jmp over
winfunc: dd 0
over:
)");
    EXPECT_EQ(g.kept(0), OK);
    EXPECT_EQ(g.kept(1) & 0xFF, 2) << "bank 1's byte read back";
    EXPECT_EQ(g.kept(2), OK);
    EXPECT_EQ(g.kept(3), 1) << "the window's position";
    Frame f = g.user->shot();
    ASSERT_EQ(f.width, 640);
    ASSERT_EQ(f.height, 480);
    struct Pixel {
        int x, y, colour;
    };
    const Pixel PIXELS[] = {{10, 10, 4}, {100, 200, 2}, {320, 300, 1}, {639, 479, 14},
                            {11, 10, 0}, {100 + 65536 % 640 - 640, 200 - 65536 / 640 + 1, 0}};
    for (const Pixel& p : PIXELS) EXPECT_EQ(shotAt(f, p.x, p.y), dacShown(g.m(), p.colour)) << p.x << "," << p.y;
}

// A fill of each bank with REP STOSB, the bank moved through the far
// call, covers the whole picture with each bank's colour.
TEST(vesa_bios, aFullScreenFillThroughTheFarCallCoversEveryBank) {
    VesaGuest g(R"(
        mov cx, 101h
        mov di, 5000h
        vbe 4F01h
        mov eax, [5000h + 0Ch]
        mov [winfunc], eax
        mov bx, 101h
        vbe 4F02h
        push word 0A000h
        pop es
        xor si, si
fill:   xor bx, bx
        mov dx, si
        call far [cs:winfunc]
        mov ax, si
        inc al
        xor di, di
        mov cx, 8000h
        mov ah, al
        rep stosw
        inc si
        cmp si, 5
        jb fill
        jmp over
winfunc: dd 0
over:
)");
    Frame f = g.user->shot();
    for (int b = 0; b < 5; ++b) {
        int first = b * 65536, last = std::min(first + 65535, 640 * 480 - 1);
        for (int at : {first, last})
            EXPECT_EQ(shotAt(f, at % 640, at / 640), dacShown(g.m(), b + 1)) << "bank " << b << " byte " << at;
    }
}

// A logical line of 1024 pixels and a display start of (600, 400) bring a
// pixel drawn at (700, 500) of the larger screen to (100, 100) of the
// picture; a line the memory cannot hold is refused and changes nothing.
TEST(vesa_bios, scanLineLengthAndDisplayStartScrollThePicture) {
    VesaGuest g(R"(
        mov bx, 101h
        vbe 4F02h
        mov ax, 4F06h
        mov bl, 0
        mov cx, 4000h
        int 10h
        keep 0
        mov ax, 4F06h
        mov bl, 1
        int 10h
        keep 1, bx
        mov ax, 4F06h
        mov bl, 0
        mov cx, 1024
        int 10h
        keep 2
        keep 3, bx
        keep 4, cx
        keep 5, dx
        mov ax, 4F06h
        mov bl, 3
        int 10h
        keep 6
        keep 7, bx
        push word 0A000h
        pop es
        bank (500 * 1024 + 700) >> 16
        mov byte [es:(500 * 1024 + 700) & 0FFFFh], 4
        mov ax, 4F07h
        mov bx, 0
        mov cx, 600
        mov dx, 400
        int 10h
        keep 8
        mov ax, 4F07h
        mov bx, 1
        int 10h
        keep 9
        keep 10, cx
        keep 11, dx
)");
    EXPECT_EQ(g.kept(0), NOT_IN_HARDWARE);
    EXPECT_EQ(g.kept(1), 640) << "the refused line changed nothing";
    EXPECT_EQ(g.kept(2), OK);
    EXPECT_EQ(g.kept(3), 1024);
    EXPECT_EQ(g.kept(4), 1024);
    EXPECT_EQ(g.kept(5), VIDEO_MEMORY / 1024) << "lines the memory holds";
    EXPECT_EQ(g.kept(6), OK);
    EXPECT_GE(g.kept(7), 1024);
    EXPECT_LE(g.kept(7) * 480u, VIDEO_MEMORY);
    EXPECT_EQ(g.kept(8), OK);
    EXPECT_EQ(g.kept(9), OK);
    EXPECT_EQ(g.kept(10), 600);
    EXPECT_EQ(g.kept(11), 400);
    Frame f = g.user->shot();
    EXPECT_EQ(shotAt(f, 100, 100), dacShown(g.m(), 4));
    EXPECT_EQ(shotAt(f, 100, 99), dacShown(g.m(), 0));
    EXPECT_EQ(shotAt(f, 101, 100), dacShown(g.m(), 0));
}

// Direct colour: each field of the pixel word widened to 8 bits, in both
// layouts, including a pixel in the second bank.
TEST(vesa_bios, directColourPixelsShowTheirFields) {
    struct Case {
        uint16_t mode;
        std::array<uint16_t, 4> words;
        std::array<Rgb, 4> shown;
    };
    const Case CASES[] = {
        {0x110, {0x7C00, 0x03E0, 0x001F, 0x4210}, {Rgb{255, 0, 0}, Rgb{0, 255, 0}, Rgb{0, 0, 255}, Rgb{132, 132, 132}}},
        {0x111, {0xF800, 0x07E0, 0x001F, 0x8410}, {Rgb{255, 0, 0}, Rgb{0, 255, 0}, Rgb{0, 0, 255}, Rgb{132, 130, 132}}},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(testing::Message() << std::hex << c.mode);
        auto w = [&](int i) { return std::to_string(c.words[i]); };
        VesaGuest g("mov bx, " + std::to_string(c.mode) + R"(
        vbe 4F02h
        push word 0A000h
        pop es
        mov word [es:0], )" + w(0) + R"(
        mov word [es:2], )" + w(1) + R"(
        mov word [es:4], )" + w(2) + R"(
        bank 1
        mov word [es:60 * 1280 - 65536], )" + w(3) + "\n");
        Frame f = g.user->shot();
        ASSERT_EQ(f.width, 640);
        EXPECT_EQ(shotAt(f, 0, 0), c.shown[0]);
        EXPECT_EQ(shotAt(f, 1, 0), c.shown[1]);
        EXPECT_EQ(shotAt(f, 2, 0), c.shown[2]);
        EXPECT_EQ(shotAt(f, 0, 60), c.shown[3]);
        EXPECT_EQ(shotAt(f, 3, 0), (Rgb{0, 0, 0}));
    }
}

// Switched to 8 bits, the DAC keeps and shows whole bytes, through its
// ports and through 4F09h (blue, green, red, a spare byte); a mode set
// brings it back to 6.
TEST(vesa_bios, theDacSwitchesToEightBitsUntilTheNextModeSet) {
    VesaGuest g(R"(
        mov bx, 101h
        vbe 4F02h
        mov ax, 4F08h
        mov bl, 1
        int 10h
        keep 0, bx
        mov ax, 4F08h
        mov bx, 0800h
        int 10h
        keep 1
        keep 2, bx
        mov dx, 3C8h
        mov al, 1
        out dx, al
        inc dx
        mov al, 200
        out dx, al
        mov al, 100
        out dx, al
        mov al, 50
        out dx, al
        mov ax, 4F09h
        mov bl, 0
        mov cx, 1
        mov dx, 2
        mov di, entry
        int 10h
        keep 3
        mov ax, 4F09h
        mov bl, 1
        mov cx, 1
        mov dx, 1
        mov di, 4000h
        int 10h
        keep 4
        push word 0A000h
        pop es
        mov byte [es:0], 1
        mov byte [es:1], 2
        push cs
        pop es
        jmp over
entry:  db 10, 20, 250, 0
over:
        xor ah, ah
        int 16h
        mov bx, 101h
        vbe 4F02h
        mov ax, 4F08h
        mov bl, 1
        int 10h
        keep 5, bx
)");
    EXPECT_EQ(g.kept(0) >> 8, 6);
    EXPECT_EQ(g.kept(1), OK);
    EXPECT_EQ(g.kept(2) >> 8, 8);
    EXPECT_EQ(g.kept(3), OK);
    EXPECT_EQ(g.kept(4), OK);
    EXPECT_EQ(g.dword(BLOCKS), 0x00C86432u) << "register 1 read back as blue, green, red, 0";
    Frame f = g.user->shot();
    EXPECT_EQ(shotAt(f, 0, 0), (Rgb{200, 100, 50}));
    EXPECT_EQ(shotAt(f, 1, 0), (Rgb{250, 20, 10}));
    g.user->key("Enter");
    EXPECT_EQ(g.kept(5) >> 8, 6);
}

// What is refused and how: a mode not offered fails (01h), the services
// of a mode where none is set are invalid (03h), a window the adapter
// lacks or a function it does not offer fails.
TEST(vesa_bios, refusalsSayWhy) {
    struct Case {
        const char* name;
        const char* call;   // ends with the INT 10h whose AX is kept
        uint16_t ax;
    };
    const Case CASES[] = {
        {"set mode 104h", "mov bx, 104h\n vbe 4F02h", FAILED},
        {"set mode 1FFh", "mov bx, 1FFh\n vbe 4F02h", FAILED},
        {"information on 150h", "mov cx, 150h\n mov di, 4000h\n vbe 4F01h", FAILED},
        {"window in text mode", "bank 0", NOT_IN_MODE},
        {"scan line in text mode", "mov bl, 1\n vbe 4F06h", NOT_IN_MODE},
        {"display start in text mode", "mov bl, 1\n vbe 4F07h", NOT_IN_MODE},
        {"state save", "mov dl, 0\n mov cx, 0Fh\n vbe 4F04h", FAILED},
        {"function 0Bh", "vbe 4F0Bh", FAILED},
        {"set mode 101h", "mov bx, 101h\n vbe 4F02h", OK},
        {"window B", "mov ax, 4F05h\n mov bx, 1\n xor dx, dx\n int 10h", FAILED},
        {"window past the memory", "bank 32", FAILED},
        {"secondary palette", "mov bl, 2\n xor cx, cx\n xor dx, dx\n vbe 4F09h", FAILED},
        {"palette past 256", "mov bl, 0\n mov cx, 2\n mov dx, 255\n mov di, 4000h\n vbe 4F09h", FAILED},
        {"linear 101h", "mov bx, 4101h\n vbe 4F02h", OK},
        {"window with the linear buffer", "bank 0", NOT_IN_MODE},
        {"linear planar 102h", "mov bx, 4102h\n vbe 4F02h", FAILED},
    };
    std::string body;
    for (std::size_t i = 0; i < std::size(CASES); ++i)
        body += std::string(CASES[i].call) + "\n keep " + std::to_string(i) + "\n";
    VesaGuest g(body);
    for (std::size_t i = 0; i < std::size(CASES); ++i)
        EXPECT_EQ(g.kept(int(i)), CASES[i].ax) << CASES[i].name << std::hex << " AX " << g.kept(int(i));
}

// A plain VGA has no extensions: the call comes back as it went.
TEST(vesa_bios, aPlainVgaLeavesTheCallUnanswered) {
    VesaGuest g(R"(
        mov di, 4000h
        mov dword [di], 0
        vbe 4F00h
        keep 0
        mov eax, [4000h]
        keep 1
)", VideoAdapter::vga);
    EXPECT_EQ(g.kept(0), 0x4F00);
    EXPECT_EQ(g.kept(1), 0);
}

// After an extended mode the standard ones work as before: mode 03h's text
// and its data area, and 4F03h reports the standard mode.
TEST(vesa_bios, aStandardModeAfterAnExtendedOneIsAsBefore) {
    VesaGuest g(R"(
        mov bx, 4101h
        vbe 4F02h
        vbe 4F03h
        keep 0, bx
        mov ax, 0003h
        int 10h
        vbe 4F03h
        keep 1, bx
        mov ah, 9
        mov dx, text
        int 21h
        jmp over
text:   db 'back in text$'
over:
)");
    EXPECT_EQ(g.kept(0), 0x4101) << "the linear frame buffer's bit reported";
    EXPECT_EQ(g.kept(1), 0x0003);
    EXPECT_EQ(g.m().bios8(bda::videoMode), 0x03);
    EXPECT_EQ(g.m().bios16(bda::videoColumns), 80);
    EXPECT_EQ(g.user->cells(0, 0, 12), "back in text");
    Frame f = g.user->shot();
    EXPECT_EQ(f.width, kTextFrameWidth);
    EXPECT_EQ(f.height, kTextFrameHeight);
    EXPECT_EQ(vesaModeSize(g.m()).width, 0);
}

// 800 x 600 in 16 colours is the planes' through the graphics controller:
// its last pixel at plane byte 599 * 100 + 99.
TEST(vesa_bios, thePlanarModeDrawsThroughTheGraphicsController) {
    VesaGuest g(R"(
        mov bx, 102h
        vbe 4F02h
        push word 0A000h
        pop es
        mov dx, 3C4h
        mov ax, 0402h
        out dx, ax
        mov byte [es:599 * 100 + 99], 01h
)");
    Frame f = g.user->shot();
    ASSERT_EQ(f.width, 800);
    ASSERT_EQ(f.height, 600);
    EXPECT_EQ(shotAt(f, 799, 599), (Rgb{170, 0, 0}));
    EXPECT_EQ(shotAt(f, 798, 599), (Rgb{0, 0, 0}));
}
