// The port bus: registered devices get their reads and writes, other ports
// float, the interrupt controller's mask at 21h, the access log, and the
// CPU's interrupt flag.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/machine.h"
#include "platform/ports.h"
#include "tests/test_support.h"

namespace {

// A fake device with two registers: what it was asked, and what it answers.
struct FakeDevice {
    std::vector<PortAccess> seen;
    uint8_t answer = 0;
};
FakeDevice fake;

uint8_t fakeRead(uint16_t port) {
    fake.seen.push_back({port, fake.answer, false, 0});
    return fake.answer;
}

void fakeWrite(uint16_t port, uint8_t value) { fake.seen.push_back({port, value, true, 0}); }

// A fresh machine with the fake device's record emptied.
struct PortsMachine : ActiveMachine {
    PortsMachine() { fake = {}; }
};

constexpr uint16_t kPicMask = 0x21;

TEST(ports, registeredHandlerGetsReadsAndWrites) {
    PortsMachine a;
    registerPort(a.m, 0x388, fakeRead, fakeWrite);
    registerPort(a.m, 0x389, fakeRead, fakeWrite);

    portOut(0x388, 0x04);
    portOut(0x389, 0x60);
    fake.answer = 0xC0;
    EXPECT_EQ(portIn(0x388), 0xC0);

    ASSERT_EQ(fake.seen.size(), 3u);
    EXPECT_EQ(fake.seen[0].port, 0x388);
    EXPECT_EQ(fake.seen[0].value, 0x04);
    EXPECT_TRUE(fake.seen[0].isWrite);
    EXPECT_EQ(fake.seen[1].port, 0x389);
    EXPECT_EQ(fake.seen[1].value, 0x60);
    EXPECT_EQ(fake.seen[2].port, 0x388);
    EXPECT_FALSE(fake.seen[2].isWrite);
}

TEST(ports, writeOnlyDeviceReadsLikeAnEmptyPort) {
    PortsMachine a;
    registerPort(a.m, 0x61, nullptr, fakeWrite);
    portOut(0x61, 0x03);
    EXPECT_EQ(portIn(0x61), 0xFF);
    ASSERT_EQ(fake.seen.size(), 1u);
    EXPECT_EQ(fake.seen[0].value, 0x03);
}

TEST(ports, unregisteredPortsReadFFAndIgnoreWrites) {
    constexpr uint16_t PORTS[] = {0x0000, 0x0080, 0x0201, 0x0330, 0x03EF, 0x8000, 0xFFFF};
    PortsMachine a;
    registerPort(a.m, 0x388, fakeRead, fakeWrite);
    for (uint16_t port : PORTS) {
        EXPECT_EQ(portIn(port), 0xFF) << std::hex << port;
        portOut(port, 0x00);
        EXPECT_EQ(portIn(port), 0xFF) << std::hex << port;
    }
    EXPECT_TRUE(fake.seen.empty());
}

TEST(ports, interruptControllerMaskReadsBackWhatWasWritten) {
    PortsMachine a;
    // At start only the timer, keyboard, cascade and floppy lines (IRQ 0, 1, 2, 6) are open.
    EXPECT_EQ(portIn(kPicMask), 0xB8);
    portOut(kPicMask, 0xBC);
    EXPECT_EQ(portIn(kPicMask), 0xBC);
    EXPECT_EQ(a.m.ports.picMask, 0xBC);
    a.m.ports.picMask = 0x01;
    EXPECT_EQ(portIn(kPicMask), 0x01);
}

TEST(ports, logRecordsEachAccessWhenEnabled) {
    PortsMachine a;
    registerPort(a.m, 0x388, fakeRead, fakeWrite);
    fake.answer = 0x06;
    setPortLogging(true);
    a.m.manualClocks = 1000;
    portOut(0x388, 0xBD);
    a.m.manualClocks = 2500;
    EXPECT_EQ(portIn(0x388), 0x06);
    portIn(0x0201);
    portOut(kPicMask, 0xFE);

    struct Expect {
        uint16_t port;
        uint8_t value;
        bool isWrite;
        uint64_t clock;
    };
    constexpr Expect EXPECTED[] = {{0x388, 0xBD, true, 1000}, {0x388, 0x06, false, 2500},
                                   {0x201, 0xFF, false, 2500}, {0x21, 0xFE, true, 2500}};
    const std::vector<PortAccess>& log = portLog();
    ASSERT_EQ(log.size(), std::size(EXPECTED));
    for (std::size_t i = 0; i < log.size(); ++i) {
        EXPECT_EQ(log[i].port, EXPECTED[i].port) << "entry " << i;
        EXPECT_EQ(log[i].value, EXPECTED[i].value) << "entry " << i;
        EXPECT_EQ(log[i].isWrite, EXPECTED[i].isWrite) << "entry " << i;
        EXPECT_EQ(log[i].clock, EXPECTED[i].clock) << "entry " << i;
    }

    clearPortLog();
    EXPECT_TRUE(portLog().empty());
}

TEST(ports, logStaysEmptyWhenDisabled) {
    PortsMachine a;
    registerPort(a.m, 0x388, fakeRead, fakeWrite);
    portOut(0x388, 0x01);
    portIn(0x388);
    EXPECT_TRUE(portLog().empty());

    setPortLogging(true);
    portOut(0x388, 0x02);
    setPortLogging(false);
    portOut(0x388, 0x03);
    portIn(kPicMask);
    ASSERT_EQ(portLog().size(), 1u);
    EXPECT_EQ(portLog()[0].value, 0x02);
    // The device saw every access, logged or not.
    EXPECT_EQ(fake.seen.size(), 4u);
}

TEST(ports, interruptFlagFollowsCliAndSti) {
    PortsMachine a;
    EXPECT_TRUE(interruptsEnabled());
    disableInterrupts();
    EXPECT_FALSE(interruptsEnabled());
    disableInterrupts();
    EXPECT_FALSE(interruptsEnabled());
    // The flag is one bit, not a count: one STI undoes any number of CLIs.
    enableInterrupts();
    EXPECT_TRUE(interruptsEnabled());
}

TEST(ports, eachMachineHasItsOwnDevices) {
    {
        PortsMachine a;
        registerPort(a.m, 0x388, fakeRead, fakeWrite);
        portOut(kPicMask, 0x00);
    }
    PortsMachine b;
    EXPECT_EQ(portIn(0x388), 0xFF);
    EXPECT_EQ(portIn(kPicMask), 0xB8);
    EXPECT_TRUE(fake.seen.empty());
}

// A device fitted to a machine that is not running yet lands on that
// machine, never on the one the services act on now.
TEST(ports, deviceRegistersOnTheMachineItIsGiven) {
    PortsMachine running;
    Machine next{MachineSettings{}};
    registerPort(next, 0x388, fakeRead, fakeWrite);
    EXPECT_EQ(portIn(0x388), 0xFF);
    EXPECT_EQ(next.ports.handlers[0x388].read, fakeRead);
    EXPECT_EQ(next.ports.handlers[0x388].write, fakeWrite);
}

}  // namespace
