// The character devices of the DOS kernel, known by name in every folder:
// CON, NUL, PRN and LPT1, AUX and COM1, the ports this PC lacks (LPT2,
// LPT3, COM2..COM4) and the clock CLOCK$; how they read and write, and
// what 44h tells of a handle. Depends on the console, the printer and the
// DOS clock. Allocates nothing.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <iterator>
#include <string>

#include "platform/dos_files_internal.h"
#include "platform/dos_services.h"
#include "platform/pc_firmware.h"

namespace {

// CLOCK$'s record, as DOS's clock driver reads and writes it: the days
// since 1 January 1980 (a word), then minutes, hours, hundredths, seconds.
constexpr uint16_t kClockRecordBytes = 6;
constexpr std::chrono::sys_days CLOCK_DAY_ZERO{std::chrono::year{1980} / 1 / 1};

std::array<uint8_t, kClockRecordBytes> clockRecord() {
    DosDate date = dosGetDate();
    DosTime time = dosGetTime();
    std::chrono::year_month_day day{std::chrono::year{date.year}, std::chrono::month{date.month},
                                    std::chrono::day{date.day}};
    auto days = uint16_t((std::chrono::sys_days{day} - CLOCK_DAY_ZERO).count());
    return {uint8_t(days), uint8_t(days >> 8), time.minute, time.hour, time.hundredths, time.second};
}

// Each read is the record from its start, as the driver hands it out.
uint16_t readClock(uint8_t* bytes, uint16_t count) {
    std::array<uint8_t, kClockRecordBytes> record = clockRecord();
    uint16_t n = std::min(count, kClockRecordBytes);
    std::memcpy(bytes, record.data(), n);
    return n;
}

// A whole record sets the date and the time; fewer bytes, or a day or time
// the clock cannot have, set nothing. Either way the bytes are taken.
uint16_t writeClock(const uint8_t* bytes, uint16_t count) {
    if (count < kClockRecordBytes) return count;
    std::chrono::year_month_day day{CLOCK_DAY_ZERO + std::chrono::days{bytes[0] | bytes[1] << 8}};
    DosTime time{bytes[3], bytes[2], bytes[5], bytes[4]};
    if (time.hour <= 23 && time.minute <= 59 && time.second <= 59 && time.hundredths <= 99 &&
        dosSetDate(uint16_t(int(day.year())), uint8_t(unsigned(day.month())), uint8_t(unsigned(day.day()))))
        dosSetTime(time);
    return count;
}

}  // namespace

// LPT2, LPT3 and COM2..COM4 are ports this PC does not have. The BIOS
// returns at once from a printer or serial call for a port whose address
// it has none of, with the status it was given, no error bit among it;
// DOS's printer and serial drivers take that as sent. So on DOS a write to
// a missing port succeeds and goes nowhere, with no critical error for a
// program to answer, and so it does here.
DosResult writeDevice(const OpenFile& f, const uint8_t* bytes, uint16_t count) {
    if (f.device == DosDevice::clock) return success(writeClock(bytes, count));
    for (uint16_t i = 0; i < count; ++i) {
        switch (f.device) {
        case DosDevice::console: consoleWrite(bytes[i]); break;
        case DosDevice::printer: printerPrintChar(0, bytes[i]); break;
        case DosDevice::nul:
        case DosDevice::aux:    // nothing listens on the serial port
        case DosDevice::emptyPrinterPort:
        case DosDevice::emptySerialPort:
        case DosDevice::clock:
        case DosDevice::ems:    // the manager takes its calls at INT 67h, not as bytes
        case DosDevice::none: break;
        }
    }
    return success(count);
}

// NUL reads as an empty file; no printer and no serial line answers.
DosResult readDevice(const OpenFile& f, uint8_t* bytes, uint16_t count) {
    if (f.device == DosDevice::console) return success(consoleReadDevice(bytes, count, f.raw));
    if (f.device == DosDevice::clock) return success(readClock(bytes, count));
    return success(0);
}

// ---------------------------------------------------------------- devices by name

namespace {

struct DeviceName {
    const char* name;
    DosDevice device;
};
constexpr DeviceName DEVICE_NAMES[] = {
    {"CON", DosDevice::console},           {"NUL", DosDevice::nul},
    {"PRN", DosDevice::printer},           {"LPT1", DosDevice::printer},
    {"LPT2", DosDevice::emptyPrinterPort}, {"LPT3", DosDevice::emptyPrinterPort},
    {"AUX", DosDevice::aux},               {"COM1", DosDevice::aux},
    {"COM2", DosDevice::emptySerialPort},  {"COM3", DosDevice::emptySerialPort},
    {"COM4", DosDevice::emptySerialPort},  {"CLOCK$", DosDevice::clock},
};
static_assert(std::size(DEVICE_NAMES) == 12);

}  // namespace

NamedDevice deviceNamed(std::string_view path) {
    std::string_view last = path;
    // A colon that ends the name belongs to the device ("PRN:"), not to a drive.
    if (!last.empty() && last.back() == ':') last.remove_suffix(1);
    std::size_t cut = last.find_last_of(":\\");
    std::string_view folder = cut == std::string_view::npos ? std::string_view{} : last.substr(0, cut + 1);
    last = cut == std::string_view::npos ? last : last.substr(cut + 1);
    last = last.substr(0, last.find('.'));
    std::string upper;
    for (char c : last) upper.push_back(char(upperAscii(uint8_t(c))));
    // The memory manager's device exists while the manager does.
    constexpr std::string_view EMS_DEVICE = "EMMXXXX0";
    DosDevice named = upper == EMS_DEVICE && machine().settings.emsOn ? DosDevice::ems : DosDevice::none;
    for (const DeviceName& d : DEVICE_NAMES)
        if (upper == d.name) named = d.device;
    if (named != DosDevice::none) {
        NamedDevice found{named, 0};
        if (!folder.empty()) {
            ResolvedPath dir = resolveDosPath(folder, PathUse::directory);
            if (dir.error) found.error = dosError::pathNotFound;
        }
        return found;
    }
    return {};
}

bool namesDevice(std::string_view path) { return deviceNamed(path).device != DosDevice::none; }

// ---------------------------------------------------------------- device information (44h)

namespace {

namespace deviceInfo {
constexpr uint16_t consoleInput = 0x0001;
constexpr uint16_t consoleOutput = 0x0002;
constexpr uint16_t nulDevice = 0x0004;
constexpr uint16_t clockDevice = 0x0008;
constexpr uint16_t fastOutput = 0x0010;    // the console takes INT 29h
constexpr uint16_t raw = 0x0020;           // no line editing, no Ctrl-C
constexpr uint16_t notAtEnd = 0x0040;      // input would not find the end of a file
constexpr uint16_t device = 0x0080;
constexpr uint16_t outputUntilBusy = 0x2000;
constexpr uint16_t characterDriver = 0x8000;   // the driver's own attribute: a character device
constexpr uint16_t fileDriveBits = 0x003F; // a file: its drive, 0 = A
}  // namespace deviceInfo

uint16_t informationOf(const OpenFile& f) {
    using namespace deviceInfo;
    uint16_t rawBit = uint16_t((f.raw ? raw : 0) | characterDriver);
    switch (f.device) {
    case DosDevice::console: return device | notAtEnd | fastOutput | consoleOutput | consoleInput | rawBit;
    case DosDevice::nul: return device | nulDevice | rawBit;
    case DosDevice::printer:
    case DosDevice::emptyPrinterPort: return outputUntilBusy | device | notAtEnd | rawBit;
    case DosDevice::aux:
    case DosDevice::emptySerialPort: return device | notAtEnd | rawBit;
    case DosDevice::clock: return device | clockDevice | notAtEnd | rawBit;
    case DosDevice::ems: return device | rawBit;
    case DosDevice::none: break;
    }
    return uint16_t(driveOfFile(f) & fileDriveBits);
}

}  // namespace

DosResult dosGetDeviceInfo(uint16_t handle) {
    OpenFile* f = openFile(machine(), handle);
    if (!f) return failure(dosError::invalidHandle);
    return success(informationOf(*f));
}

int hostFileOfHandle(uint16_t handle) {
    OpenFile* f = openFile(machine(), handle);
    return f && !isDevice(*f) ? f->fd : -1;
}

// Only the raw bit of a device can be set; a file has nothing to set.
DosResult dosSetDeviceInfo(uint16_t handle, uint16_t information) {
    OpenFile* f = openFile(machine(), handle);
    if (!f) return failure(dosError::invalidHandle);
    if (!isDevice(*f) || (information >> 8) != 0) return failure(dosError::invalidFunction);
    f->raw = (information & deviceInfo::raw) != 0;
    return success(informationOf(*f));
}

DosResult dosHandleReady(uint16_t handle, bool input) {
    Machine& m = machine();
    OpenFile* f = openFile(m, handle);
    if (!f) return failure(dosError::invalidHandle);
    constexpr uint16_t READY = 0xFF, NOT_READY = 0x00;
    if (!input) return success(READY);
    switch (f->device) {
    case DosDevice::console: return success(consoleInputReady() ? READY : NOT_READY);
    case DosDevice::nul:
    case DosDevice::printer:
    case DosDevice::aux:
    case DosDevice::emptyPrinterPort:
    case DosDevice::emptySerialPort: return success(NOT_READY);
    case DosDevice::clock:
    case DosDevice::ems: return success(READY);
    case DosDevice::none: break;
    }
    if (f->fd < 0) return success(NOT_READY);
    struct stat st;
    off_t at = lseek(f->fd, 0, SEEK_CUR);
    return success(fstat(f->fd, &st) == 0 && at >= 0 && at < st.st_size ? READY : NOT_READY);
}
