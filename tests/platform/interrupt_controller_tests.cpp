// The interrupt controllers' and the keyboard controller's command ports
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
constexpr uint16_t SLAVE_COMMAND = 0xA0;
constexpr uint16_t SLAVE_DATA = 0xA1;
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

// The slave's output is the master's IRQ 2: its lines come through vectors
// 70h.., the master's mask and what it has in service decide for them too.
TEST(interrupt_controller, slaveLinesComeThroughTheMastersCascadeLine) {
    struct Case {
        const char* name;
        uint8_t masterMask, slaveMask;
        int raised;
        int expected;   // pendingIrq
    };
    const Case CASES[] = {
        {"IRQ 10 open", 0x00, 0x00, 10, 10},
        {"IRQ 10 masked on the slave", 0x00, 0x04, 10, -1},
        {"IRQ 2 masked on the master masks the slave", 0x04, 0x00, 10, -1},
        {"the bus's IRQ 2 is IRQ 9", 0x00, 0x00, 2, 9},
        {"the clock's line", 0x00, 0x00, 8, 8},
        {"IRQ 15", 0x00, 0x00, 15, 15},
    };
    for (const Case& k : CASES) {
        ActiveMachine a;
        a.m.ports.picMask = k.masterMask;
        a.m.ports.slavePicMask = k.slaveMask;
        raiseIrq(a.m, k.raised);
        EXPECT_EQ(pendingIrq(a.m), k.expected) << k.name;
        portOut(PIC_COMMAND, READ_REQUESTS);
        portOut(SLAVE_COMMAND, READ_REQUESTS);
        int line = k.raised == 2 ? 9 : k.raised;
        EXPECT_EQ(portIn(SLAVE_COMMAND), 1 << (line - 8)) << k.name;
        // The slave drives the master's request only while it has a line to put.
        EXPECT_EQ(portIn(PIC_COMMAND) & 0x04, (k.slaveMask & (1 << (line - 8))) ? 0 : 0x04) << k.name;
    }
}

TEST(interrupt_controller, slaveLineIsInServiceOnBothUntilEachIsEnded) {
    ActiveMachine a;
    a.m.ports.picMask = a.m.ports.slavePicMask = 0x00;
    raiseIrq(a.m, 12);
    ASSERT_EQ(pendingIrq(a.m), 12);
    EXPECT_EQ(acknowledgeIrq(a.m, 12), 0x74);
    portOut(PIC_COMMAND, READ_IN_SERVICE);
    portOut(SLAVE_COMMAND, READ_IN_SERVICE);
    EXPECT_EQ(portIn(PIC_COMMAND), 0x04);
    EXPECT_EQ(portIn(SLAVE_COMMAND), 0x10);
    // The master's IRQ 2 in service holds back its lower lines and, fully
    // nested, the slave's higher ones as well.
    raiseIrq(a.m, 3);
    raiseIrq(a.m, 8);
    EXPECT_EQ(pendingIrq(a.m), -1);
    raiseIrq(a.m, kKeyboardIrq);
    EXPECT_EQ(pendingIrq(a.m), kKeyboardIrq);
    acknowledgeIrq(a.m, kKeyboardIrq);
    portOut(PIC_COMMAND, END_OF_INTERRUPT);   // ends IRQ 1, the first in service
    EXPECT_EQ(portIn(PIC_COMMAND), 0x04);
    // The slave's end alone leaves the master's IRQ 2 in service.
    portOut(SLAVE_COMMAND, END_OF_INTERRUPT);
    EXPECT_EQ(portIn(SLAVE_COMMAND), 0x00);
    EXPECT_EQ(pendingIrq(a.m), -1);
    portOut(PIC_COMMAND, 0x62);               // specific end of IRQ 2
    EXPECT_EQ(portIn(PIC_COMMAND), 0x00);
    EXPECT_EQ(pendingIrq(a.m), 8);
}

TEST(interrupt_controller, specialModesLetLinesThroughWhatIsInService) {
    // Special fully nested on the master: the slave's IRQ 8 nests in its IRQ 12.
    {
        ActiveMachine a;
        a.m.ports.picMask = a.m.ports.slavePicMask = 0x00;
        portOut(PIC_COMMAND, 0x11);
        portOut(PIC_DATA, 0x08);
        portOut(PIC_DATA, 0x04);
        portOut(PIC_DATA, 0x11);   // 8086 mode, special fully nested
        raiseIrq(a.m, 12);
        acknowledgeIrq(a.m, 12);
        raiseIrq(a.m, 13);
        EXPECT_EQ(pendingIrq(a.m), -1) << "a lower line of the slave's waits";
        raiseIrq(a.m, 8);
        EXPECT_EQ(pendingIrq(a.m), 8);
    }
    // Special mask mode: a handler that masks its own line lets the lower ones in.
    {
        ActiveMachine a;
        a.m.ports.picMask = 0x00;
        raiseIrq(a.m, kKeyboardIrq);
        acknowledgeIrq(a.m, kKeyboardIrq);
        raiseIrq(a.m, 4);
        EXPECT_EQ(pendingIrq(a.m), -1);
        portOut(PIC_DATA, 0x02);
        portOut(PIC_COMMAND, 0x68);   // special mask mode on
        EXPECT_EQ(pendingIrq(a.m), 4);
        portOut(PIC_COMMAND, 0x48);   // and off again
        EXPECT_EQ(pendingIrq(a.m), -1);
    }
}

TEST(interrupt_controller, slaveInitialisationSetsItsVectorsAndAutomaticEnd) {
    ActiveMachine a;
    a.m.ports.picMask = 0x00;
    EXPECT_EQ(portIn(SLAVE_DATA), 0xFC);   // as the BIOS leaves it: IRQ 8 and 9 open
    portOut(SLAVE_COMMAND, 0x11);
    portOut(SLAVE_DATA, 0x28);      // ICW2: vectors 28h..2Fh
    portOut(SLAVE_DATA, 0x02);      // ICW3: on the master's IRQ 2
    portOut(SLAVE_DATA, 0x03);      // ICW4: 8086 mode, automatic end
    EXPECT_EQ(portIn(SLAVE_DATA), 0x00);
    raiseIrq(a.m, 11);
    ASSERT_EQ(pendingIrq(a.m), 11);
    EXPECT_EQ(acknowledgeIrq(a.m, 11), 0x2B);
    portOut(SLAVE_COMMAND, READ_IN_SERVICE);
    EXPECT_EQ(portIn(SLAVE_COMMAND), 0x00);
    portOut(PIC_COMMAND, READ_IN_SERVICE);
    EXPECT_EQ(portIn(PIC_COMMAND), 0x04) << "the master was not told to end by itself";
}
