// The settings table and the settings file (settings.h): each setting's
// parser, its value as written back, and the comment the written file
// gives it. Uses std::filesystem for the file's folder and POSIX calls
// for the bounded read and the atomic write (platform/safe_files).
// Allocates the strings it returns.
#include "host/settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <system_error>

#include "platform/safe_files.h"

namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------- value parsers

// Digits only: no blanks, signs or other bases around them.
bool parseNumber(std::string_view s, long min, long max, long& out) {
    long v = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || s.front() == '-' || r.ec != std::errc() || r.ptr != s.data() + s.size() || v < min || v > max)
        return false;
    out = v;
    return true;
}

int daysInMonth(int year, int month) {
    constexpr int DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : DAYS[month - 1];
}

// A queue name goes to lp and lpstat as an argument of its own: one that
// could pass for an option, or holds blanks or control bytes, is refused.
bool validQueueName(const std::string& q) {
    if (q.empty() || q[0] == '-') return false;
    for (char c : q)
        if (uint8_t(c) <= ' ' || c == 0x7F || c == '/' || c == '#') return false;
    return true;
}

// A word of a fixed set and the field value it stands for.
template <typename T>
struct Word {
    const char* text;
    T value;
};

template <typename T, std::size_t N>
bool parseWord(const std::string& v, const Word<T> (&words)[N], T& out) {
    for (const Word<T>& w : words)
        if (v == w.text) {
            out = w.value;
            return true;
        }
    return false;
}

template <typename T, std::size_t N>
std::string showWord(T value, const Word<T> (&words)[N]) {
    for (const Word<T>& w : words)
        if (w.value == value) return w.text;
    return words[0].text;
}

constexpr Word<VideoAdapter> VIDEO_WORDS[] = {
    {"vga", VideoAdapter::vga}, {"vga-mono", VideoAdapter::vgaMono},
    {"ega", VideoAdapter::ega}, {"cga", VideoAdapter::cga}, {"svga", VideoAdapter::svga},
};
constexpr Word<MouseFitting> MOUSE_WORDS[] = {
    {"present", MouseFitting::present}, {"absent", MouseFitting::absent},
    {"no-driver", MouseFitting::noDriver}, {"iret", MouseFitting::iret},
};
constexpr Word<SerialFitting> SERIAL_WORDS[] = {
    {"null-modem", SerialFitting::nullModem}, {"none", SerialFitting::none},
};
constexpr Word<HostPrograms> HOST_PROGRAM_WORDS[] = {
    {"off", HostPrograms::off}, {"menu", HostPrograms::menu}, {"all", HostPrograms::all},
};
constexpr Word<PaperSize> PAPER_WORDS[] = {{"a4", PaperSize::a4}, {"letter", PaperSize::letter}};
constexpr Word<Mpu401Fitting> MPU401_WORDS[] = {
    {"fluidsynth", Mpu401Fitting::fluidsynth}, {"none", Mpu401Fitting::none},
};
constexpr Word<OplChipKind> OPL_WORDS[] = {{"opl3", OplChipKind::opl3}, {"opl2", OplChipKind::opl2}};
constexpr Word<JoystickFitting> JOYSTICK_WORDS[] = {
    {"auto", JoystickFitting::automatic}, {"none", JoystickFitting::none},
};
constexpr Word<WindowScaling> SCALING_WORDS[] = {
    {"sharp", WindowScaling::sharp}, {"integer", WindowScaling::integer},
};
constexpr Word<bool> ON_OFF_WORDS[] = {{"on", true}, {"off", false}};
constexpr Word<bool> AUDIO_WORDS[] = {{"auto", true}, {"none", false}};

// ---------------------------------------------------------------- the rows' parsers

// Each sets its field from the value, or says in error what the value
// should have been (the caller puts the setting's name before it).
using Apply = bool (*)(const std::string& v, Settings& s, std::string& error);
// The value as a file line gives it; "" when the setting is at its default
// and is written as a commented-out line.
using Show = std::string (*)(const Settings& s);

bool applyDos(const std::string& v, Settings& s, std::string& error) {
    error = "takes a version such as 6.22";
    std::size_t dot = v.find('.');
    long major = 0, minor = 0;
    if (dot == std::string::npos || !parseNumber(std::string_view(v).substr(0, dot), 2, 9, major)) return false;
    std::string minorText = v.substr(dot + 1);
    // "3.3" and "3.30" are the same version; DOS reports the minor in hundredths.
    if (minorText.size() == 1) minorText += "0";
    if (minorText.size() != 2 || !parseNumber(minorText, 0, 99, minor)) return false;
    s.machine.dosMajor = uint8_t(major);
    s.machine.dosMinor = uint8_t(minor);
    return true;
}
std::string showDos(const Settings& s) {
    char text[8];
    std::snprintf(text, sizeof text, "%d.%02d", s.machine.dosMajor, s.machine.dosMinor);
    return text;
}

bool applyMemory(const std::string& v, Settings& s, std::string& error) {
    long n = 0;
    error = "takes kilobytes, 64 to 640";
    if (!parseNumber(v, 64, 640, n)) return false;
    s.machine.memoryKb = uint16_t(n);
    return true;
}
std::string showMemory(const Settings& s) { return std::to_string(s.machine.memoryKb); }

bool applyResident(const std::string& v, Settings& s, std::string& error) {
    long n = 0;
    error = "takes kilobytes, 0 to 576";
    if (!parseNumber(v, 0, 576, n)) return false;
    s.machine.residentKb = uint16_t(n);
    return true;
}
std::string showResident(const Settings& s) { return std::to_string(s.machine.residentKb); }

bool applyMemoryExt(const std::string& v, Settings& s, std::string& error) {
    long n = 0;
    error = "takes megabytes, 1 to 64";
    if (!parseNumber(v, 1, kMostExtendedMb, n)) return false;
    s.machine.extendedMb = uint16_t(n);
    return true;
}
std::string showMemoryExt(const Settings& s) { return std::to_string(s.machine.extendedMb); }

bool applyEms(const std::string& v, Settings& s, std::string& error) {
    error = "is on or off";
    return parseWord(v, ON_OFF_WORDS, s.machine.emsOn);
}
std::string showEms(const Settings& s) { return showWord(s.machine.emsOn, ON_OFF_WORDS); }

bool applyUmb(const std::string& v, Settings& s, std::string& error) {
    error = "is on or off";
    return parseWord(v, ON_OFF_WORDS, s.machine.umbOn);
}
std::string showUmb(const Settings& s) { return showWord(s.machine.umbOn, ON_OFF_WORDS); }

bool applyVideo(const std::string& v, Settings& s, std::string& error) {
    error = "is vga, vga-mono, ega or cga";
    return parseWord(v, VIDEO_WORDS, s.machine.video);
}
std::string showVideo(const Settings& s) { return showWord(s.machine.video, VIDEO_WORDS); }

// three-button is a present mouse whose driver's reset reports three.
constexpr char THREE_BUTTONS[] = "three-button";
bool applyMouse(const std::string& v, Settings& s, std::string& error) {
    error = "is present, three-button, absent, no-driver or iret";
    bool three = v == THREE_BUTTONS;
    s.machine.mouseButtons = three ? 3 : 2;
    if (three) s.machine.mouse = MouseFitting::present;
    return three || parseWord(v, MOUSE_WORDS, s.machine.mouse);
}
std::string showMouse(const Settings& s) {
    if (s.machine.mouse == MouseFitting::present && s.machine.mouseButtons == 3) return THREE_BUTTONS;
    return showWord(s.machine.mouse, MOUSE_WORDS);
}

bool applySerial(const std::string& v, Settings& s, std::string& error) {
    error = "is null-modem or none";
    return parseWord(v, SERIAL_WORDS, s.machine.serial);
}
std::string showSerial(const Settings& s) { return showWord(s.machine.serial, SERIAL_WORDS); }

// L=NAME, or several joined by commas (which no label holds), as the file
// keeps them on one line. DOS keeps a label in upper case, of the
// characters a file name may hold and blanks, 11 at most; a drive named
// again takes the new one.
bool applyLabel(const std::string& v, Settings& s, std::string& error) {
    constexpr std::size_t LONGEST = 11;
    std::size_t at = 0;
    while (at <= v.size()) {
        std::size_t end = std::min(v.find(',', at), v.size());
        std::string one = v.substr(at, end - at);
        at = end + 1;
        char letter = one.size() > 2 && one[1] == '=' ? char(std::toupper(uint8_t(one[0]))) : 0;
        std::string name = letter ? one.substr(2) : std::string();
        if (letter < 'A' || letter > 'Y' || name.empty() || name.size() > LONGEST) {
            error = "takes L=NAME, with L from A to Y and a name of 1 to 11 characters";
            return false;
        }
        for (char& c : name) {
            if (uint8_t(c) < ' ' || uint8_t(c) > 0x7E || std::strchr("*?./\\\"[]:|<>+=;,", c)) {
                error = "a volume label cannot hold '" + std::string(1, c) + "'";
                return false;
            }
            c = char(std::toupper(uint8_t(c)));
        }
        std::erase_if(s.machine.labels, [&](const VolumeLabel& l) { return l.letter == letter; });
        s.machine.labels.push_back({letter, name});
    }
    return true;
}
std::string showLabel(const Settings& s) {
    std::string out;
    for (const VolumeLabel& l : s.machine.labels) out += (out.empty() ? "" : ",") + std::string(1, l.letter) + "=" + l.name;
    return out;
}

// A later drive of the same letter replaces the earlier one, so the
// command line's --drive C=DIR replaces the file's C line.
bool applyDrive(const std::string& v, Settings& s, std::string& error) {
    char letter = v.size() > 2 ? char(std::toupper(uint8_t(v[0]))) : 0;
    if (letter < 'A' || letter > 'Y' || v[1] != '=') {
        error = "takes L=DIR, with L from A to Y";
        return false;
    }
    std::string dir = v.substr(2);
    if (access(dir.c_str(), R_OK | X_OK) != 0) {
        error = "cannot use " + dir + " as drive " + letter + ":";
        return false;
    }
    for (DriveMapping& d : s.machine.drives)
        if (d.letter == letter) {
            d.hostDir = dir;
            return true;
        }
    s.machine.drives.push_back({letter, dir});
    return true;
}

bool applyHostPrograms(const std::string& v, Settings& s, std::string& error) {
    error = "is off, menu or all";
    if (!parseWord(v, HOST_PROGRAM_WORDS, s.machine.hostPrograms)) return false;
    s.hostProgramsChosen = true;
    return true;
}
std::string showHostPrograms(const Settings& s) {
    return s.hostProgramsChosen ? showWord(s.machine.hostPrograms, HOST_PROGRAM_WORDS) : "";
}

bool applyPrinter(const std::string& v, Settings& s, std::string& error) {
    MachineSettings& m = s.machine;
    auto startsWith = [&](const char* prefix) { return v.rfind(prefix, 0) == 0 && v.size() > std::strlen(prefix); };
    m.printerPath.clear();
    if (v == "none") {
        m.printer = PrinterBackend::none;
    } else if (v == "pdf") {
        m.printer = PrinterBackend::pdf;
    } else if (startsWith("pdf:")) {
        m.printer = PrinterBackend::pdf;
        m.printerPath = v.substr(4);
    } else if (v == "lp" || v.rfind("lp:", 0) == 0) {
        m.printer = PrinterBackend::lp;
        m.printerPath = v == "lp" ? "" : v.substr(3);
        if (v != "lp" && !validQueueName(m.printerPath)) {
            error = "lp:QUEUE needs the name of a print queue";
            return false;
        }
    } else if (startsWith("raw:") || startsWith("file:")) {
        m.printer = PrinterBackend::raw;
        m.printerPath = v.substr(v.find(':') + 1);
    } else {
        error = "is pdf[:PATH], lp[:QUEUE], raw:PATH or none";
        return false;
    }
    s.printerChosen = true;
    return true;
}
std::string showPrinter(const Settings& s) {
    if (!s.printerChosen) return "";
    const MachineSettings& m = s.machine;
    std::string path = m.printerPath.empty() ? "" : ":" + m.printerPath;
    switch (m.printer) {
    case PrinterBackend::pdf: return "pdf" + path;
    case PrinterBackend::lp: return "lp" + path;
    case PrinterBackend::raw: return "raw" + path;
    default: return "none";
    }
}

bool applyPaper(const std::string& v, Settings& s, std::string& error) {
    error = "is a4 or letter";
    return parseWord(v, PAPER_WORDS, s.machine.paper);
}
std::string showPaper(const Settings& s) { return showWord(s.machine.paper, PAPER_WORDS); }

// Exactly YYYY-MM-DDTHH:MM:SS, a date the calendar has, 1980 to 2099 as the
// DOS clock keeps them.
bool applyClock(const std::string& v, Settings& s, std::string& error) {
    struct Part {
        std::size_t at, digits;
        char after;        // 0 at the end
        int DateTime::*field;
        long min, max;
    };
    constexpr Part PARTS[] = {
        {0, 4, '-', &DateTime::year, 1980, 2099}, {5, 2, '-', &DateTime::month, 1, 12},
        {8, 2, 'T', &DateTime::day, 1, 31},       {11, 2, ':', &DateTime::hour, 0, 23},
        {14, 2, ':', &DateTime::minute, 0, 59},   {17, 2, 0, &DateTime::second, 0, 59},
    };
    constexpr std::size_t LENGTH = 19;
    error = "takes YYYY-MM-DDTHH:MM:SS";
    if (v.size() != LENGTH) return false;
    DateTime t;
    for (const Part& p : PARTS) {
        long n = 0;
        std::string_view digits = std::string_view(v).substr(p.at, p.digits);
        if (digits.find_first_not_of("0123456789") != std::string_view::npos || !parseNumber(digits, p.min, p.max, n))
            return false;
        if (p.after && v[p.at + p.digits] != p.after) return false;
        t.*p.field = int(n);
    }
    if (t.day > daysInMonth(t.year, t.month)) return false;
    s.machine.clockStart = t;
    s.machine.clockStartSet = true;
    return true;
}
std::string showClock(const Settings& s) {
    if (!s.machine.clockStartSet) return "";
    const DateTime& t = s.machine.clockStart;
    char text[24];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
    return text;
}

bool applyCpu(const std::string& v, Settings& s, std::string& error) {
    long n = 0;
    error = "is auto, max or thousands of blocks a second, 1 to 10000000";
    if (v == "auto") s.machine.cpuSpeed = CpuSpeed::automatic;
    else if (v == "max") s.machine.cpuSpeed = CpuSpeed::max;
    else if (parseNumber(v, 1, 10'000'000, n)) {
        s.machine.cpuSpeed = CpuSpeed::fixed;
        s.machine.cpuKiloBlocks = uint32_t(n);
    } else {
        return false;
    }
    return true;
}
std::string showCpu(const Settings& s) {
    switch (s.machine.cpuSpeed) {
    case CpuSpeed::max: return "max";
    case CpuSpeed::fixed: return std::to_string(s.machine.cpuKiloBlocks);
    case CpuSpeed::automatic: break;
    }
    return "auto";
}

bool applyAdlib(const std::string& v, Settings& s, std::string& error) {
    error = "is on or off";
    return parseWord(v, ON_OFF_WORDS, s.machine.adlibFitted);
}
std::string showAdlib(const Settings& s) { return showWord(s.machine.adlibFitted, ON_OFF_WORDS); }

bool applyOpl(const std::string& v, Settings& s, std::string& error) {
    error = "is opl3 or opl2";
    return parseWord(v, OPL_WORDS, s.machine.oplChip);
}
std::string showOpl(const Settings& s) { return showWord(s.machine.oplChip, OPL_WORDS); }

bool applyJoystick(const std::string& v, Settings& s, std::string& error) {
    error = "is auto or none";
    return parseWord(v, JOYSTICK_WORDS, s.machine.joystick);
}
std::string showJoystick(const Settings& s) { return showWord(s.machine.joystick, JOYSTICK_WORDS); }

bool applyMpu401(const std::string& v, Settings& s, std::string& error) {
    error = "is fluidsynth or none";
    return parseWord(v, MPU401_WORDS, s.machine.mpu401);
}
std::string showMpu401(const Settings& s) { return showWord(s.machine.mpu401, MPU401_WORDS); }

constexpr Word<SoundBlasterModel> SOUND_BLASTER_WORDS[] = {
    {"sb16", SoundBlasterModel::sb16}, {"sbpro2", SoundBlasterModel::sbPro2},
    {"sb2", SoundBlasterModel::sb2}, {"none", SoundBlasterModel::none},
};

bool applySoundBlaster(const std::string& v, Settings& s, std::string& error) {
    error = "is sb16, sbpro2, sb2 or none";
    return parseWord(v, SOUND_BLASTER_WORDS, s.machine.soundBlaster);
}
std::string showSoundBlaster(const Settings& s) { return showWord(s.machine.soundBlaster, SOUND_BLASTER_WORDS); }

// The card's base as its jumpers set it, in hex as BLASTER writes it ("220",
// "220h" and "0x220" all read so).
bool applySbBase(const std::string& v, Settings& s, std::string& error) {
    constexpr uint16_t BASES[] = {0x220, 0x240, 0x260, 0x280};
    error = "is 220, 240, 260 or 280";
    for (uint16_t b : BASES) {
        char text[8];
        std::snprintf(text, sizeof text, "%X", b);
        if (v == text || v == std::string(text) + "h" || v == "0x" + std::string(text)) {
            s.machine.sbBase = b;
            return true;
        }
    }
    return false;
}
std::string showSbBase(const Settings& s) {
    char text[8];
    std::snprintf(text, sizeof text, "%X", s.machine.sbBase);
    return text;
}

// The lines the SB16 offers (2 and 9 are the same pin on an AT), and 3,
// which the older cards offer.
bool applySbIrq(const std::string& v, Settings& s, std::string& error) {
    long n = 0;
    error = "is 2 (9), 3, 5, 7 or 10";
    if (!parseNumber(v, 2, 10, n) || n == 4 || n == 6 || n == 8) return false;
    s.machine.sbIrq = uint8_t(n);
    return true;
}
std::string showSbIrq(const Settings& s) { return std::to_string(s.machine.sbIrq); }

bool applySbDma(const std::string& v, Settings& s, std::string& error) {
    long n = 0;
    error = "is 0, 1 or 3";
    if (!parseNumber(v, 0, 3, n) || n == 2) return false;
    s.machine.sbDma = uint8_t(n);
    return true;
}
std::string showSbDma(const Settings& s) { return std::to_string(s.machine.sbDma); }

bool applySbHighDma(const std::string& v, Settings& s, std::string& error) {
    long n = 0;
    error = "is 5, 6 or 7, or 0, 1 or 3";
    if (!parseNumber(v, 0, 7, n) || n == 2 || n == 4) return false;
    s.machine.sbHighDma = uint8_t(n);
    return true;
}
std::string showSbHighDma(const Settings& s) { return std::to_string(s.machine.sbHighDma); }

bool applySoundfont(const std::string& v, Settings& s, std::string& error) {
    if (v.empty() || access(v.c_str(), R_OK) != 0) {
        error = "cannot read the soundfont " + v;
        return false;
    }
    s.machine.soundfontPath = v;
    return true;
}
std::string showSoundfont(const Settings& s) { return s.machine.soundfontPath; }

bool applyScale(const std::string& v, Settings& s, std::string& error) {
    long n = 0;
    error = "takes a whole number, 1 to 16";
    if (!parseNumber(v, 1, 16, n)) return false;
    s.window.scale = int(n);
    return true;
}
std::string showScale(const Settings& s) { return s.window.scale ? std::to_string(s.window.scale) : ""; }

bool applyScaling(const std::string& v, Settings& s, std::string& error) {
    error = "is sharp or integer";
    return parseWord(v, SCALING_WORDS, s.window.scaling);
}
std::string showScaling(const Settings& s) { return showWord(s.window.scaling, SCALING_WORDS); }

bool applyAspect(const std::string& v, Settings& s, std::string& error) {
    error = "is on or off";
    return parseWord(v, ON_OFF_WORDS, s.window.aspect);
}
std::string showAspect(const Settings& s) { return showWord(s.window.aspect, ON_OFF_WORDS); }

bool applyAudio(const std::string& v, Settings& s, std::string& error) {
    error = "is auto or none";
    return parseWord(v, AUDIO_WORDS, s.window.audio);
}
std::string showAudio(const Settings& s) { return showWord(s.window.audio, AUDIO_WORDS); }

}  // namespace

// ---------------------------------------------------------------- the table

// Where a row's value holds a path that the file gives relative to its
// own folder.
enum class PathIn : unsigned char {
    none,
    whole,          // the value is the path
    afterColon,     // pdf:PATH, raw:PATH, file:PATH (not lp:QUEUE)
};

struct Setting {
    const char* key;        // the file's key; the option is "--" and the key
    SettingForm form;
    PathIn path;
    Apply apply;
    Show show;              // null: written apart (the drives)
    const char* comment;    // the written file's line above it
    const char* unset;      // the commented-out line's value when show gives ""
};

namespace {

constexpr char DRIVE_KEY[] = "drive";
constexpr char DRIVES_SECTION[] = "drives";

// In the order --help lists them and the written file holds them. First
// match wins; keys are unique.
const Setting SETTINGS[] = {
    {"dos", SettingForm::value, PathIn::none, applyDos, showDos,
     "the DOS version the machine reports, X.Y", nullptr},
    {"memory", SettingForm::value, PathIn::none, applyMemory, showMemory,
     "conventional memory in kilobytes, 64 to 640", nullptr},
    {"resident", SettingForm::value, PathIn::none, applyResident, showResident,
     "kilobytes held by resident programs before the menu, 0 to 576", nullptr},
    {"memory-ext", SettingForm::value, PathIn::none, applyMemoryExt, showMemoryExt,
     "megabytes of memory above 1 MiB, handed out by XMS and EMS, 1 to 64", nullptr},
    {"ems", SettingForm::value, PathIn::none, applyEms, showEms,
     "the EMS 4.0 manager at INT 67h with its page frame at E000h: on or off", nullptr},
    {"umb", SettingForm::flag, PathIn::none, applyUmb, showUmb,
     "the XMS driver hands out upper memory blocks: on or off", nullptr},
    {"video", SettingForm::value, PathIn::none, applyVideo, showVideo,
     "the display adapter: vga, vga-mono, ega or cga", nullptr},
    {"mouse", SettingForm::value, PathIn::none, applyMouse, showMouse,
     "the mouse and its driver: present, three-button, absent, no-driver or iret", nullptr},
    {"serial", SettingForm::value, PathIn::none, applySerial, showSerial,
     "COM1 and COM2 with nothing on the line, or no serial ports: null-modem or none", nullptr},
    {DRIVE_KEY, SettingForm::value, PathIn::whole, applyDrive, nullptr,
     "host folders as drives, one a line: L = DIR (default: C = the folder zbmenu starts in)", nullptr},
    {"label", SettingForm::value, PathIn::none, applyLabel, showLabel,
     "the drives' volume labels, L=NAME joined by commas, up to 11 characters each (default: none)", "C=GAMES"},
    {"host-programs", SettingForm::value, PathIn::none, applyHostPrograms, showHostPrograms,
     "which host programs on the drives DOS may run: off, menu (the one a menu entry names) or all",
     "off"},
    {"printer", SettingForm::value, PathIn::afterColon, applyPrinter, showPrinter,
     "the printer on LPT1: pdf[:PATH], lp[:QUEUE], raw:PATH or none (default: pdf in a window, none headless)",
     "pdf"},
    {"paper", SettingForm::value, PathIn::none, applyPaper, showPaper,
     "the PDF printer's paper: a4 or letter", nullptr},
    {"clock", SettingForm::value, PathIn::none, applyClock, showClock,
     "where the clock starts, YYYY-MM-DDTHH:MM:SS (default: the host's local time)", "1995-03-14T09:30:00"},
    {"cpu", SettingForm::value, PathIn::none, applyCpu, showCpu,
     "how fast DOS programs run: auto, max, or N thousand translated blocks a second", nullptr},
    {"adlib", SettingForm::value, PathIn::none, applyAdlib, showAdlib,
     "an AdLib card at 388h: on or off", nullptr},
    {"opl", SettingForm::value, PathIn::none, applyOpl, showOpl,
     "the FM chip: opl3 (388h-38Bh, stereo, also at the Sound Blaster's base) or opl2 (the AdLib's, 388h/389h)",
     nullptr},
    {"joystick", SettingForm::value, PathIn::none, applyJoystick, showJoystick,
     "the stick on the game port at 201h: auto (the window's first game controller or joystick) or none",
     nullptr},
    {"mpu401", SettingForm::value, PathIn::none, applyMpu401, showMpu401,
     "an MPU-401 at 330h played by FluidSynth, or none: fluidsynth or none", nullptr},
    {"sb", SettingForm::value, PathIn::none, applySoundBlaster, showSoundBlaster,
     "a Sound Blaster 16 (DSP 4.05), Pro 2 (3.02), 2.0 (2.01), or none: sb16, sbpro2, sb2 or none", nullptr},
    {"sb-base", SettingForm::value, PathIn::none, applySbBase, showSbBase,
     "the Sound Blaster's ports: 220, 240, 260 or 280", nullptr},
    {"sb-irq", SettingForm::value, PathIn::none, applySbIrq, showSbIrq,
     "the Sound Blaster's interrupt: 2 (9), 3, 5, 7 or 10", nullptr},
    {"sb-dma", SettingForm::value, PathIn::none, applySbDma, showSbDma,
     "the Sound Blaster's 8-bit DMA channel: 0, 1 or 3", nullptr},
    {"sb-hdma", SettingForm::value, PathIn::none, applySbHighDma, showSbHighDma,
     "the SB16's 16-bit DMA channel: 5, 6 or 7, or its 8-bit one", nullptr},
    {"soundfont", SettingForm::value, PathIn::whole, applySoundfont, showSoundfont,
     "the MPU-401's General MIDI soundfont (default: the system's)", "/usr/share/sounds/sf2/TimGM6mb.sf2"},
    {"scale", SettingForm::value, PathIn::none, applyScale, showScale,
     "the window's first size, N times 320 x 200, 1 to 16 (default: the largest within 90 % of the desktop)",
     "2"},
    {"scaling", SettingForm::value, PathIn::none, applyScaling, showScaling,
     "how every mode fills the window: sharp (at any size) or integer (whole scales, centred on black)",
     nullptr},
    {"aspect", SettingForm::flag, PathIn::none, applyAspect, showAspect,
     "the picture at 4:3, as a monitor showed it: on or off", nullptr},
    {"audio", SettingForm::value, PathIn::none, applyAudio, showAudio,
     "the sound on the desktop's audio output: auto, or none", nullptr},
};

bool blankByte(char c) { return c == ' ' || c == '\t'; }

std::string trimmed(const std::string& s) {
    std::size_t a = 0, b = s.size();
    while (a < b && blankByte(s[a])) ++a;
    while (b > a && blankByte(s[b - 1])) --b;
    return s.substr(a, b - a);
}

std::string homeFolder() {
    const char* home = std::getenv("HOME");
    return home && *home ? home : ".";
}

// A path of the file: "~/..." in the home folder, a relative one in the
// file's folder, so that the file means the same wherever zbmenu starts.
std::string fromFileFolder(const std::string& path, const fs::path& folder) {
    if (path.empty()) return path;
    if (path == "~") return homeFolder();
    if (path.rfind("~/", 0) == 0) return homeFolder() + path.substr(1);
    if (path[0] == '/') return path;
    return (folder / path).lexically_normal().string();
}

// The row's value with its path, if any, resolved by resolve.
template <typename Resolve>
std::string withPathResolved(const Setting& s, const std::string& value, Resolve resolve) {
    switch (s.path) {
    case PathIn::whole: return resolve(value);
    case PathIn::afterColon: {
        std::size_t colon = value.find(':');
        if (colon == std::string::npos || value.rfind("lp:", 0) == 0) return value;
        return value.substr(0, colon + 1) + resolve(value.substr(colon + 1));
    }
    default: return value;
    }
}

// The whole file, refused when it is no regular file or is larger than a
// settings file has any reason to be. ENOENT leaves exists false.
bool readBounded(const std::string& path, std::string& text, bool& exists, std::string& error) {
    exists = true;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        exists = errno != ENOENT;
        error = std::strerror(errno);
        return false;
    }
    struct stat st;
    bool ok = fstat(fd, &st) == 0;
    if (ok && !S_ISREG(st.st_mode)) {
        error = "not a regular file";
        ok = false;
    } else if (ok && std::size_t(st.st_size) > kSettingsFileBytes) {
        error = "larger than a settings file (" + std::to_string(kSettingsFileBytes) + " bytes)";
        ok = false;
    }
    char buffer[4096];
    while (ok) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) error = std::strerror(errno);
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        text.append(buffer, std::size_t(n));
        if (text.size() > kSettingsFileBytes) {
            error = "larger than a settings file";
            ok = false;
        }
    }
    close(fd);
    return ok;
}

}  // namespace

const Setting* findSetting(const std::string& key) {
    for (const Setting& s : SETTINGS)
        if (key == s.key) return &s;
    return nullptr;
}

SettingForm settingForm(const Setting& s) { return s.form; }

bool applySetting(const Setting& s, const std::string& value, Settings& settings, std::string& error,
                  const std::string& name) {
    std::string why;
    if (s.apply(value, settings, why)) return true;
    // A message that names its value whole ("cannot use DIR as drive L:")
    // stands alone; the others follow the setting's name.
    bool whole = why.rfind("cannot ", 0) == 0;
    error = whole ? why : name + " " + why;
    return false;
}

std::vector<std::string> settingKeys() {
    std::vector<std::string> keys;
    for (const Setting& s : SETTINGS) keys.push_back(s.key);
    return keys;
}

std::string defaultSettingsPath() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // The base directories' rule: a relative value is to be ignored.
    fs::path base = xdg && *xdg == '/' ? fs::path(xdg) : fs::path(homeFolder()) / ".config";
    return (base / "zbmenu" / "zbmenu.conf").string();
}

SettingsFileRead readSettingsFile(const std::string& path, bool mustExist, Settings& settings, bool applyLines) {
    SettingsFileRead r;
    std::string text, error;
    bool exists = false;
    if (!readBounded(path, text, exists, error)) {
        if (exists || mustExist) r.problems.push_back({"cannot read the settings file " + path + ": " + error, true});
        return r;
    }
    r.read = true;
    std::error_code ec;
    fs::path folder = fs::absolute(path, ec).parent_path();
    auto fromFile = [&](const std::string& p) { return fromFileFolder(p, folder); };

    std::string section;            // "" at the top, else the header's name
    bool sectionKnown = true;
    std::set<std::string> seen;     // keys, and "drive C" for drives, given so far
    int lineNumber = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string raw = text.substr(at, end - at);
        at = end + 1;
        ++lineNumber;
        if (!raw.empty() && raw.back() == '\r') raw.pop_back();
        std::string where = path + ":" + std::to_string(lineNumber) + ": ";
        std::string line = trimmed(raw);
        if (line.empty()) continue;
        if (line[0] == '#') {
            r.comments.push_back(raw);
            continue;
        }
        bool control = false;
        for (char c : line) control |= (uint8_t(c) < 0x20 && c != '\t') || c == 0x7F;
        if (control) {
            r.problems.push_back({where + "a control character in the line", true});
            continue;
        }
        if (line[0] == '[') {
            if (line.back() != ']') {
                r.problems.push_back({where + "a section header is [NAME]", true});
                continue;
            }
            section = trimmed(line.substr(1, line.size() - 2));
            sectionKnown = section == DRIVES_SECTION;
            if (!sectionKnown) {
                r.problems.push_back({where + "unknown section [" + section + "], its lines passed over", false});
                r.unknown.push_back({section, raw});
            }
            continue;
        }
        std::size_t eq = line.find('=');
        if (eq == std::string::npos) {
            r.problems.push_back({where + "not a setting: a line is KEY = VALUE", true});
            continue;
        }
        std::string key = trimmed(line.substr(0, eq));
        std::string value = trimmed(line.substr(eq + 1));
        if (!sectionKnown) {
            r.unknown.push_back({section, raw});
            continue;
        }
        const Setting* s = nullptr;
        std::string setting = key;
        if (section == DRIVES_SECTION) {
            s = findSetting(DRIVE_KEY);
            if (key.size() != 1 || std::toupper(uint8_t(key[0])) < 'A' || std::toupper(uint8_t(key[0])) > 'Y') {
                r.problems.push_back({where + "a drive is L = DIR, with L from A to Y", true});
                continue;
            }
            key = std::string(1, char(std::toupper(uint8_t(key[0]))));
            setting = "drive " + key + ":";
            value = key + "=" + fromFile(value);
        } else {
            s = findSetting(key);
            if (s && key == DRIVE_KEY) {
                r.problems.push_back({where + "drives are lines L = DIR under [drives]", true});
                continue;
            }
            if (!s) {
                r.problems.push_back({where + "unknown setting '" + key + "', passed over", false});
                r.unknown.push_back({section, raw});
                continue;
            }
            value = withPathResolved(*s, value, fromFile);
        }
        if (!seen.insert(setting).second) {
            r.problems.push_back({where + setting + " is set already on an earlier line", true});
            continue;
        }
        if (!applyLines) continue;
        if (!applySetting(*s, value, settings, error, s == findSetting(DRIVE_KEY) ? "drive" : key))
            r.problems.push_back({where + error, true});
    }
    return r;
}

std::string settingsFileText(const Settings& settings, const std::vector<SettingsFileRead::KeptLine>& kept) {
    std::error_code ec;
    fs::path here = fs::current_path(ec);
    // The command line's relative paths are the current folder's; the file
    // would take them from its own, so they are written whole.
    auto absolute = [&](const std::string& p) {
        return p.empty() || p[0] == '/' ? p : (here / p).lexically_normal().string();
    };
    std::string out =
        "# Z.B. Menu's settings, read by zbmenu before its command line (which wins).\n"
        "# One setting a line, KEY = VALUE, as the option --KEY VALUE takes it; a line\n"
        "# starting with # is a comment. Relative paths are taken from this file's folder.\n";
    for (const Setting& s : SETTINGS) {
        if (!s.show) continue;
        std::string value = withPathResolved(s, s.show(settings), absolute);
        out += "\n# " + std::string(s.comment) + "\n";
        if (!value.empty()) out += std::string(s.key) + " = " + value + "\n";
        else out += "# " + std::string(s.key) + " = " + s.unset + "\n";
    }
    // Lines this version does not know stay where they can be read as they
    // were: the top's before [drives], each other section's after it, its
    // header first (kept with them).
    const char KEPT[] = "\n# Lines of the earlier file that this version does not know, kept as they were.\n";
    bool top = false;
    for (const SettingsFileRead::KeptLine& k : kept)
        if (k.section.empty()) {
            if (!top) out += KEPT;
            top = true;
            out += k.text + "\n";
        }
    const Setting& drive = *findSetting(DRIVE_KEY);
    out += "\n# " + std::string(drive.comment) + "\n[" + DRIVES_SECTION + "]\n";
    if (settings.machine.drives.empty()) out += "# C = ~/dos\n";
    for (const DriveMapping& d : settings.machine.drives) {
        std::string letter(1, d.letter);
        out += "# drive " + letter + ":" + (d.letter == 'C' ? ", the menu's folder (ZBMENU.DAT)" : "") + "\n";
        out += letter + " = " + absolute(d.hostDir) + "\n";
    }
    bool sections = false;
    for (const SettingsFileRead::KeptLine& k : kept)
        if (!k.section.empty()) {
            if (!sections) out += KEPT;
            sections = true;
            out += k.text + "\n";
        }
    return out;
}

bool writeSettingsFile(const std::string& path, const std::string& text, std::string& error) {
    std::error_code ec;
    fs::path target = path;
    // A link (a settings file kept with the user's other dotfiles) stays a
    // link: the file it names is the one replaced.
    if (fs::is_symlink(target, ec)) target = fs::weakly_canonical(target, ec);
    fs::path folder = target.parent_path();
    if (!folder.empty()) fs::create_directories(folder, ec);
    if (ec) {
        error = "cannot make the folder " + folder.string() + ": " + ec.message();
        return false;
    }
    std::string temp;
    int fd = createReplacementFile(target.string(), 0666, temp);
    if (fd < 0) {
        error = "cannot write " + target.string() + ": " + std::strerror(errno);
        return false;
    }
    std::size_t done = 0;
    bool ok = true;
    while (ok && done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += std::size_t(n);
    }
    ok = ok && fsync(fd) == 0;
    int savedErrno = errno;
    ok = close(fd) == 0 && ok;
    if (ok && !putReplacementInPlace(temp, target.string())) {
        savedErrno = errno;
        ok = false;
    }
    if (!ok) {
        unlink(temp.c_str());
        error = "cannot write " + target.string() + ": " + std::strerror(savedErrno);
    }
    return ok;
}
