// The interrupt controller's and the keyboard controller's command ports
// on a machine driven directly: the registers a program reads back, the
// initialisation sequence, priorities and ends of interrupt, and the
// keyboard's answers to its commands.
#include <gtest/gtest.h>

#include "platform/interrupt_controller.h"
#include "platform/keyboard_controller.h"
#include "platform/ports.h"
#include "tests/test_support.h"

namespace {

constexpr uint16_t PIC_COMMAND = 0x20;
constexpr uint16_t PIC_DATA = 0x21;
constexpr uint16_t KBD_DATA = 0x60;
constexpr uint16_t KBD_STATUS = 0x64;
constexpr uint8_t READ_REQUESTS = 0x0A;
constexpr uint8_t READ_IN_SERVICE = 0x0B;
constexpr uint8_t END_OF_INTERRUPT = 0x20;

}  // namespace

TEST(interrupt_controller, requestsAndInServiceReadBackThroughOcw3) {
    ActiveMachine a;
    raiseIrq(a.m, kKeyboardIrq);
    portOut(PIC_COMMAND, READ_REQUESTS);
    EXPECT_EQ(portIn(PIC_COMMAND), 0x02);
    EXPECT_EQ(acknowledgeIrq(a.m, kKeyboardIrq), 0x09);
    EXPECT_EQ(portIn(PIC_COMMAND), 0x00);
    portOut(PIC_COMMAND, READ_IN_SERVICE);
    EXPECT_EQ(portIn(PIC_COMMAND), 0x02);
    portOut(PIC_COMMAND, END_OF_INTERRUPT);
    EXPECT_EQ(portIn(PIC_COMMAND), 0x00);
}

TEST(interrupt_controller, higherPriorityComesFirstAndNestsOverLower) {
    ActiveMachine a;
    a.m.ports.picMask = 0x00;
    raiseIrq(a.m, 3);
    raiseIrq(a.m, kKeyboardIrq);
    EXPECT_EQ(pendingIrq(a.m), kKeyboardIrq);
    acknowledgeIrq(a.m, kKeyboardIrq);
    // IRQ 3 waits behind IRQ 1 in service; IRQ 0 would not.
    EXPECT_EQ(pendingIrq(a.m), -1);
    raiseIrq(a.m, kTimerIrq);
    EXPECT_EQ(pendingIrq(a.m), kTimerIrq);
    acknowledgeIrq(a.m, kTimerIrq);
    // A non-specific end ends the first in service: IRQ 0, then IRQ 1.
    portOut(PIC_COMMAND, END_OF_INTERRUPT);
    EXPECT_EQ(pendingIrq(a.m), -1);
    portOut(PIC_COMMAND, END_OF_INTERRUPT);
    EXPECT_EQ(pendingIrq(a.m), 3);
    // A masked line is not put to the CPU.
    a.m.ports.picMask = 0x08;
    EXPECT_EQ(pendingIrq(a.m), -1);
}

TEST(interrupt_controller, initialisationSequenceSetsTheVectorsAndClearsTheMask) {
    ActiveMachine a;
    raiseIrq(a.m, kKeyboardIrq);
    portOut(PIC_COMMAND, 0x11);   // ICW1: ICW4 follows, cascaded
    portOut(PIC_DATA, 0x70);      // ICW2: vectors 70h..77h
    portOut(PIC_DATA, 0x04);      // ICW3
    portOut(PIC_DATA, 0x01);      // ICW4: 8086 mode
    EXPECT_EQ(portIn(PIC_DATA), 0x00);
    EXPECT_EQ(pendingIrq(a.m), -1);
    portOut(PIC_DATA, 0xFD);      // now the mask again
    EXPECT_EQ(a.m.ports.picMask, 0xFD);
    raiseIrq(a.m, kKeyboardIrq);
    EXPECT_EQ(acknowledgeIrq(a.m, kKeyboardIrq), 0x71);
}

TEST(interrupt_controller, keyboardAnswersItsCommandsThroughTheOutputBuffer) {
    struct Case {
        const char* name;
        uint16_t port;
        uint8_t command;
        std::vector<uint8_t> answer;
    };
    const Case cases[] = {
        {"set the lamps", KBD_DATA, 0xED, {0xFA}},
        {"echo", KBD_DATA, 0xEE, {0xEE}},
        {"reset", KBD_DATA, 0xFF, {0xFA, 0xAA}},
        {"identify", KBD_DATA, 0xF2, {0xFA, 0xAB, 0x41}},
        {"controller self-test", KBD_STATUS, 0xAA, {0x55}},
        {"read the command byte", KBD_STATUS, 0x20, {0x45}},
    };
    for (const Case& c : cases) {
        ActiveMachine a;
        // IRQ 1 masked, as a program talking to the keyboard itself has it;
        // else the BIOS's handler takes the answers.
        a.m.ports.picMask |= 0x02;
        EXPECT_EQ(portIn(KBD_STATUS) & 0x01, 0) << c.name;
        portOut(c.port, c.command);
        for (uint8_t expected : c.answer) {
            updateKeyboard(a.m);
            EXPECT_EQ(portIn(KBD_STATUS) & 0x01, 0x01) << c.name;
            EXPECT_EQ(portIn(KBD_DATA), expected) << c.name;
        }
    }
}

TEST(interrupt_controller, keyboardSendsItsNextByteOnlyAfterTheLastWasTaken) {
    ActiveMachine a;
    ASSERT_TRUE(keyboardTransition(a.m, {0x1E, false, true}));
    ASSERT_TRUE(keyboardTransition(a.m, {0x1E, false, false}));
    updateKeyboard(a.m);
    EXPECT_EQ(a.m.keyboard.output, 0x1E);
    acknowledgeIrq(a.m, kKeyboardIrq);
    // Read, but its interrupt still in service: the break waits.
    EXPECT_EQ(portIn(KBD_DATA), 0x1E);
    updateKeyboard(a.m);
    EXPECT_EQ(a.m.keyboard.output, 0x1E);
    endIrq(a.m, kKeyboardIrq);
    EXPECT_EQ(a.m.keyboard.output, 0x9E);
    EXPECT_TRUE(a.m.keyboard.outputFull);
}
