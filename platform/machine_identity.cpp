// What the virtual PC says it is, where programs look: the BIOS date and
// the model byte at the top of the system ROM, INT 15h C0h's configuration
// table, the equipment word at 40:10h that INT 11h hands back, the memory
// size at 40:13h, and the serial and parallel ports the BIOS data area
// lists. The serial ports are fitted here as well: 8250 registers with
// nothing on the line, a null modem. Depends on the machine's settings and
// its port bus; allocates nothing.
#include <algorithm>
#include <cstring>

#include "platform/firmware_wiring.h"
#include "platform/machine.h"
#include "platform/mouse_driver.h"
#include "platform/ports.h"

namespace {

// A fixed date, so that every session, and every program that keys a
// licence or a work-around on it, sees the same machine: a 1992 AT-class
// BIOS, of the age of the VGA and the DOS this machine has.
constexpr char BIOS_DATE[8] = {'0', '6', '/', '1', '0', '/', '9', '2'};
constexpr uint8_t MODEL_AT = 0xFC;
constexpr uint8_t SUBMODEL = 0x01;        // an AT of the later BIOS, as most AT-compatible clones report
constexpr uint8_t BIOS_REVISION = 0x00;

// The configuration table's first feature byte.
namespace feature1 {
constexpr uint8_t extendedBiosData = 0x04;   // an extended BIOS data area, its segment at 40:0Eh
constexpr uint8_t keyboardIntercept = 0x10;  // INT 09h calls INT 15h AH=4Fh with each byte
constexpr uint8_t realTimeClock = 0x20;      // INT 1Ah's time and date of the clock chip
constexpr uint8_t secondPic = 0x40;          // IRQ 8..15 through a slave controller
}  // namespace feature1

// Word: the bytes after it; then model, submodel, revision, five feature
// bytes. No extended BIOS data area: the top of conventional memory is the
// DOS arena's, as 40:13h says.
constexpr uint8_t CONFIGURATION_TABLE[] = {
    8, 0, MODEL_AT, SUBMODEL, BIOS_REVISION,
    feature1::secondPic | feature1::realTimeClock | feature1::keyboardIntercept, 0x00, 0x00, 0x00, 0x00,
};
static_assert(sizeof CONFIGURATION_TABLE == 10);

// The equipment word's fields (INT 11h).
namespace equipment {
constexpr uint16_t floppyDrives = 0x0001;    // bit 0: diskette drives, their count less one in bits 6-7
constexpr uint16_t mathsChip = 0x0002;
constexpr uint16_t pointingDevice = 0x0004;  // a PS/2 mouse port with a mouse on it
constexpr int videoShift = 4;                // bits 4-5: 2 80 x 25 colour, 3 80 x 25 mono
constexpr int floppyCountShift = 6;
constexpr int serialShift = 9;               // bits 9-11: serial ports
constexpr int parallelShift = 14;            // bits 14-15: parallel ports
constexpr uint16_t VIDEO_COLOUR_80 = 2, VIDEO_MONO_80 = 3;
}  // namespace equipment

constexpr uint16_t SERIAL_BASES[kSerialPorts] = {0x3F8, 0x2F8};
constexpr uint16_t PARALLEL_BASE = 0x378;
constexpr uint8_t SERIAL_TIMEOUT = 1;        // 40:7Ch: the BIOS's wait for a serial port, per port

// ---------------------------------------------------------------- the serial ports

// Each port's registers, from its base:
//   +0 read: receiver buffer (DLAB 0) or divisor low (DLAB 1); write: transmitter or divisor low
//   +1 interrupt enable, bits 0-3 (DLAB 0) or divisor high (DLAB 1)
//   +2 read: interrupt identification, 01h none pending (no FIFO); write: FIFO control, ignored
//   +3 line control, bit 7 DLAB        +4 modem control, bits 0-4, bit 4 loopback
//   +5 line status: bit 0 data ready, 5 transmitter holding empty, 6 transmitter empty
//   +6 modem status: bit 4 CTS, 5 DSR, 6 RI, 7 carrier; all clear with nothing on the line
//   +7 scratch
namespace uart {
constexpr uint8_t dlab = 0x80;
constexpr uint8_t loopback = 0x10;
constexpr uint8_t noInterrupt = 0x01;
constexpr uint8_t dataReady = 0x01, transmitterEmpty = 0x60;
}  // namespace uart

SerialPortState* serialAt(uint16_t port) {
    for (SerialPortState& s : machine().serial)
        if (s.base && port >= s.base && port < s.base + 8) return &s;
    return nullptr;
}

// In loopback the modem control's outputs come back as its inputs: DTR as
// DSR, RTS as CTS, OUT1 as RI, OUT2 as the carrier, which is how programs
// tell a real port from an empty slot.
uint8_t modemStatus(const SerialPortState& s) {
    if (!(s.modemControl & uart::loopback)) return 0;
    uint8_t c = s.modemControl;
    return uint8_t((c & 0x01) << 5 | (c & 0x02) << 3 | (c & 0x04) << 4 | (c & 0x08) << 4);
}

uint8_t readSerial(uint16_t port) {
    SerialPortState* s = serialAt(port);
    if (!s) return 0xFF;
    bool latch = s->lineControl & uart::dlab;
    switch (port - s->base) {
    case 0:
        if (latch) return s->divisorLow;
        if (s->looped) {
            s->looped = false;
            return s->loopedByte;
        }
        return 0;
    case 1: return latch ? s->divisorHigh : s->interruptEnable;
    case 2: return uart::noInterrupt;
    case 3: return s->lineControl;
    case 4: return s->modemControl;
    case 5: return uint8_t(uart::transmitterEmpty | (s->looped ? uart::dataReady : 0));
    case 6: return modemStatus(*s);
    default: return s->scratch;
    }
}

void writeSerial(uint16_t port, uint8_t value) {
    SerialPortState* s = serialAt(port);
    if (!s) return;
    bool latch = s->lineControl & uart::dlab;
    switch (port - s->base) {
    case 0:
        if (latch) {
            s->divisorLow = value;
        } else if (s->modemControl & uart::loopback) {
            s->looped = true;
            s->loopedByte = value;
        }
        // Otherwise the byte goes out on a line with nothing at its end.
        break;
    case 1:
        if (latch) s->divisorHigh = value;
        else s->interruptEnable = value & 0x0F;
        break;
    case 2: break;
    case 3: s->lineControl = value; break;
    case 4: s->modemControl = value & 0x1F; break;
    case 5:
    case 6: break;   // status registers: writes are for factory tests
    default: s->scratch = value; break;
    }
}

uint16_t floppyBits(const MachineSettings& s) {
    int drives = 0;
    for (const DriveMapping& d : s.drives)
        if (d.letter == 'A' || d.letter == 'B') ++drives;
    if (drives == 0) return 0;
    return uint16_t(equipment::floppyDrives | (drives - 1) << equipment::floppyCountShift);
}

}  // namespace

void initMachineIdentity(Machine& m) {
    std::memcpy(m.at(kRomSegment, rom::biosDate), BIOS_DATE, sizeof BIOS_DATE);
    *m.at(kRomSegment, uint16_t(rom::biosDate + sizeof BIOS_DATE)) = 0;
    *m.at(kRomSegment, rom::modelByte) = MODEL_AT;
    std::copy(std::begin(CONFIGURATION_TABLE), std::end(CONFIGURATION_TABLE), m.at(kRomSegment, rom::configurationTable));
    *m.at(kRomSegment, rom::mouseDriverVersion) = kMouseDriverVersion.major;
    *m.at(kRomSegment, uint16_t(rom::mouseDriverVersion + 1)) = kMouseDriverVersion.minor;

    const MachineSettings& s = m.settings;
    int serialPorts = s.serial == SerialFitting::nullModem ? kSerialPorts : 0;
    for (int i = 0; i < serialPorts; ++i) {
        m.serial[i] = SerialPortState{};
        m.serial[i].base = SERIAL_BASES[i];
        m.setBios16(uint16_t(bda::com1Port + i * 2), SERIAL_BASES[i]);
        m.setBios8(uint16_t(bda::serialTimeout + i), SERIAL_TIMEOUT);
        for (uint16_t p = 0; p < 8; ++p) registerPort(m, uint16_t(SERIAL_BASES[i] + p), readSerial, writeSerial);
    }
    // The port is listed only with a printer behind it: a program that
    // finds no LPT1 there says so, rather than waiting on a port for nothing.
    int parallelPorts = s.printer == PrinterBackend::none ? 0 : 1;
    if (parallelPorts) m.setBios16(bda::lpt1Port, PARALLEL_BASE);

    uint16_t video = s.video == VideoAdapter::vgaMono ? equipment::VIDEO_MONO_80 : equipment::VIDEO_COLOUR_80;
    // The x86 core emulates the x87 with its CPU: the maths chip is there.
    uint16_t word = uint16_t(floppyBits(s) | equipment::mathsChip | video << equipment::videoShift |
                             serialPorts << equipment::serialShift | parallelPorts << equipment::parallelShift);
    if (s.mouse == MouseFitting::present) word |= equipment::pointingDevice;
    m.setBios16(bda::equipment, word);
    m.setBios16(bda::memorySizeKb, s.memoryKb);
}

void equipmentInterrupt(CpuRegisters& r) { r.ax = machine().bios16(bda::equipment); }
