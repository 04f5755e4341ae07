// DOS's clock and calendar: the date and time as 2Ah..2Dh give and take
// them, kept as the machine's own clock (the virtual one in a headless
// session) moved by whatever a program set. Depends on the machine's
// clock; allocates nothing.
#include <chrono>

#include "platform/dos_kernel.h"
#include "platform/dos_services.h"
#include "platform/machine.h"

namespace {

constexpr int64_t HUNDREDTHS_PER_DAY = int64_t(86400) * 100;
constexpr int FIRST_SETTABLE_YEAR = 1980;
constexpr int LAST_SETTABLE_YEAR = 2099;

// DOS's clock in hundredths from midnight of the session's first day: the
// machine's own, moved by whatever 2Bh and 2Dh set since.
int64_t dosClock(Machine& m) { return int64_t(m.dosHundredths()) + m.dos.clockShiftHundredths; }

std::chrono::sys_days firstDay(const Machine& m) {
    using namespace std::chrono;
    return sys_days{year_month_day{year{m.startDate.year}, month{unsigned(m.startDate.month)},
                                   day{unsigned(m.startDate.day)}}};
}

// The whole days since the first day, and the hundredths into the last.
struct ClockSplit {
    int64_t days;
    int64_t inDay;
};
ClockSplit splitClock(int64_t hundredths) {
    int64_t days = hundredths / HUNDREDTHS_PER_DAY;
    if (hundredths % HUNDREDTHS_PER_DAY < 0) --days;
    return {days, hundredths - days * HUNDREDTHS_PER_DAY};
}

}  // namespace

DosDate dosGetDate() {
    Machine& m = machine();
    m.pumpHost();
    m.pollClock(PollKind::dosDate);
    std::chrono::sys_days today = firstDay(m) + std::chrono::days{splitClock(dosClock(m)).days};
    std::chrono::year_month_day t{today};
    uint8_t weekday = uint8_t(std::chrono::weekday{today}.c_encoding());   // 0 = Sunday
    return {uint16_t(int(t.year())), uint8_t(unsigned(t.month())), uint8_t(unsigned(t.day())), weekday};
}

DosTime dosGetTime() {
    Machine& m = machine();
    m.pumpHost();
    m.pollClock(PollKind::dosTime);
    uint64_t hundredths = uint64_t(splitClock(dosClock(m)).inDay);
    return {uint8_t(hundredths / 360000), uint8_t(hundredths / 6000 % 60), uint8_t(hundredths / 100 % 60),
            uint8_t(hundredths % 100)};
}

bool dosSetDate(uint16_t year, uint8_t month, uint8_t day) {
    using namespace std::chrono;
    Machine& m = machine();
    year_month_day wanted{std::chrono::year{year}, std::chrono::month{month}, std::chrono::day{day}};
    if (year < FIRST_SETTABLE_YEAR || year > LAST_SETTABLE_YEAR || !wanted.ok()) return false;
    ClockSplit now = splitClock(dosClock(m));
    int64_t days = (sys_days{wanted} - firstDay(m)).count();
    m.dos.clockShiftHundredths += (days - now.days) * HUNDREDTHS_PER_DAY;
    return true;
}

bool dosSetTime(const DosTime& t) {
    Machine& m = machine();
    if (t.hour > 23 || t.minute > 59 || t.second > 59 || t.hundredths > 99) return false;
    ClockSplit now = splitClock(dosClock(m));
    int64_t wanted = ((int64_t(t.hour) * 60 + t.minute) * 60 + t.second) * 100 + t.hundredths;
    m.dos.clockShiftHundredths += wanted - now.inDay;
    return true;
}

// ---------------------------------------------------------------- INT 21h

// 2Ah: -> CX year, DH month, DL day, AL weekday (0 Sunday).
void int21GetDate(Machine&, CpuRegisters& r) {
    DosDate d = dosGetDate();
    r.cx = d.year;
    r.dx = uint16_t(d.month << 8 | d.day);
    r.setAl(d.weekday);
}

// 2Bh: CX year, DH month, DL day -> AL 0, FFh when there is no such day.
void int21SetDate(Machine&, CpuRegisters& r) {
    r.setAl(dosSetDate(r.cx, uint8_t(r.dx >> 8), uint8_t(r.dx)) ? 0x00 : 0xFF);
}

// 2Ch: -> CH hour, CL minute, DH second, DL hundredths.
void int21GetTime(Machine&, CpuRegisters& r) {
    DosTime t = dosGetTime();
    r.cx = uint16_t(t.hour << 8 | t.minute);
    r.dx = uint16_t(t.second << 8 | t.hundredths);
}

// 2Dh: CH hour, CL minute, DH second, DL hundredths -> AL 0, FFh when out of range.
void int21SetTime(Machine&, CpuRegisters& r) {
    DosTime t{uint8_t(r.cx >> 8), uint8_t(r.cx), uint8_t(r.dx >> 8), uint8_t(r.dx)};
    r.setAl(dosSetTime(t) ? 0x00 : 0xFF);
}
