// zbmenu: starts a session of the virtual PC with the machine settings
// given on the command line and runs its first program (the menu unless
// --run names another). With --headless it runs a script against a virtual
// clock; otherwise it runs against the host's clock in a window.
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

#include "command/command_interpreter.h"
#include "devices/sound_cards.h"
#include "host/install_paths.h"
#include "host/pccheck.h"
#include "host/script.h"
#include "host/sdl_frontend.h"
#include "host/session.h"
#include "shell/menu.h"

namespace {

constexpr int EXIT_BAD_USAGE = 2;

const char HELP[] =
    "usage: zbmenu [options]\n"
    "\n"
    "Runs the Z.B. Menu on a virtual PC. The machine:\n"
    "  --dos X.Y              DOS version the machine reports (default 6.22)\n"
    "  --memory KB            conventional memory, 64..640 (default 640)\n"
    "  --resident KB          memory held by resident programs before the menu (default 0)\n"
    "  --video vga|vga-mono|ega|cga   display adapter (default vga)\n"
    "  --mouse present|absent|no-driver|iret   mouse and driver (default present)\n"
    "  --drive L=DIR          host folder of drive L: (repeatable; default C: = this folder)\n"
    "  --host-programs off|menu|all   which host executables on the drives DOS may run (default\n"
    "                         off): none; only the one a menu entry names, started from the menu;\n"
    "                         or any, with any arguments, from any DOS program or batch file\n"
    "  --demo                 C: is your copy of the demo installation, made on first use in\n"
    "                         ~/.local/share/zbmenu/demo (or $XDG_DATA_HOME/zbmenu/demo);\n"
    "                         host programs run from the menu unless --host-programs says otherwise\n"
    "  --printer KIND         the printer on LPT1 (default: pdf in a window, none headless):\n"
    "                           pdf[:PATH]  each print job as a PDF: the file PATH (later jobs PATH-2, ...),\n"
    "                                       or files named by date and time in the folder PATH (default: here)\n"
    "                           lp[:QUEUE]  the same PDF to the host's print queue (default: its default queue)\n"
    "                           raw:PATH    the bytes appended unchanged to the file PATH (also file:PATH)\n"
    "                           none        no printer\n"
    "  --paper a4|letter      the PDF printer's paper (default a4)\n"
    "  --clock YYYY-MM-DDTHH:MM:SS   where the clock starts (default: the host's local time)\n"
    "  --adlib on|off         an AdLib card at 388h (default on)\n"
    "  --mpu401 fluidsynth|none   an MPU-401 at 330h played by FluidSynth, or none (default fluidsynth)\n"
    "  --soundfont PATH       the MPU-401's General MIDI soundfont (default: the system's)\n"
    "  --run PROGRAM          the first program, with its arguments (default ZBMENU.EXE;\n"
    "                         COMMAND.COM gives a DOS prompt, PCCHECK.EXE checks the machine)\n"
    "The window:\n"
    "  --scale N              the window starts at N times 320 x 200 (default: the largest 16:10,\n"
    "                         4:3 with --aspect, within 90 % of the desktop)\n"
    "  --scaling sharp|integer   every mode fills the window, sharp at any size (default sharp),\n"
    "                         or shows at the largest whole scale that fits, centred on black\n"
    "  --aspect               show the picture at 4:3, as a monitor did\n"
    "  --audio auto|none      play the sound on the desktop's audio output, or open none (default auto)\n"
    "                         (Alt+Enter: full screen; F12: screenshot into this folder;\n"
    "                         Ctrl+Alt+End: end the DOS program running now)\n"
    "Sessions:\n"
    "  --headless             no window: run a script on a virtual clock\n"
    "  --script FILE          the script of a headless session (- reads standard input)\n"
    "  --audio-out FILE.wav   the headless session's sound, written at its end (44.1 kHz mono)\n"
    "  --help                 this text\n"
    "  --version              the version\n";

struct Options {
    MachineSettings machine;
    std::string program = "ZBMENU.EXE";
    std::string tail;
    bool headless = false;
    bool printerChosen = false;
    bool hostProgramsChosen = false;
    std::string script;
    WindowOptions window;
    bool demo = false;
};

bool fail(const std::string& message) {
    std::fprintf(stderr, "zbmenu: %s\n", message.c_str());
    return false;
}

// Digits only: no blanks, signs or other bases around them.
bool parseNumber(std::string_view s, long min, long max, long& out) {
    long v = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || s.front() == '-' || r.ec != std::errc() || r.ptr != s.data() + s.size() || v < min || v > max)
        return false;
    out = v;
    return true;
}

bool parseDosVersion(const std::string& s, MachineSettings& m) {
    std::size_t dot = s.find('.');
    long major = 0, minor = 0;
    if (dot == std::string::npos || !parseNumber(s.substr(0, dot), 2, 9, major)) return false;
    std::string minorText = s.substr(dot + 1);
    // "3.3" and "3.30" are the same version; DOS reports the minor in hundredths.
    if (minorText.size() == 1) minorText += "0";
    if (minorText.size() != 2 || !parseNumber(minorText, 0, 99, minor)) return false;
    m.dosMajor = uint8_t(major);
    m.dosMinor = uint8_t(minor);
    return true;
}

int daysInMonth(int year, int month) {
    constexpr int DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : DAYS[month - 1];
}

// Exactly YYYY-MM-DDTHH:MM:SS, a date the calendar has, 1980 to 2099 as the
// DOS clock keeps them.
bool parseClock(const std::string& s, MachineSettings& m) {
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
    if (s.size() != LENGTH) return false;
    DateTime t;
    for (const Part& p : PARTS) {
        long v = 0;
        std::string_view digits = std::string_view(s).substr(p.at, p.digits);
        if (digits.find_first_not_of("0123456789") != std::string_view::npos || !parseNumber(digits, p.min, p.max, v))
            return false;
        if (p.after && s[p.at + p.digits] != p.after) return false;
        t.*p.field = int(v);
    }
    if (t.day > daysInMonth(t.year, t.month)) return false;
    m.clockStart = t;
    m.clockStartSet = true;
    return true;
}

// A queue name goes to lp and lpstat as an argument of its own: one that
// could pass for an option, or holds blanks or control bytes, is refused.
bool validQueueName(const std::string& q) {
    if (q.empty() || q[0] == '-') return false;
    for (char c : q)
        if (uint8_t(c) <= ' ' || c == 0x7F || c == '/' || c == '#') return false;
    return true;
}

bool parsePrinter(const std::string& v, MachineSettings& m) {
    auto after = [&](const char* prefix) { return v.substr(std::strlen(prefix)); };
    m.printerPath.clear();
    if (v == "none") {
        m.printer = PrinterBackend::none;
    } else if (v == "pdf") {
        m.printer = PrinterBackend::pdf;
    } else if (v.rfind("pdf:", 0) == 0 && v.size() > 4) {
        m.printer = PrinterBackend::pdf;
        m.printerPath = after("pdf:");
    } else if (v == "lp") {
        m.printer = PrinterBackend::lp;
    } else if (v.rfind("lp:", 0) == 0) {
        m.printer = PrinterBackend::lp;
        m.printerPath = after("lp:");
        if (!validQueueName(m.printerPath)) return fail("--printer lp:QUEUE needs the name of a print queue");
    } else if ((v.rfind("raw:", 0) == 0 && v.size() > 4) || (v.rfind("file:", 0) == 0 && v.size() > 5)) {
        m.printer = PrinterBackend::raw;
        m.printerPath = v.substr(v.find(':') + 1);
    } else {
        return fail("--printer is pdf[:PATH], lp[:QUEUE], raw:PATH or none");
    }
    return true;
}

// The sound is written when the session ends; a file that cannot be
// written is refused at the start, before the session runs for nothing.
bool writableFile(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) == 0) return !S_ISDIR(st.st_mode) && access(path.c_str(), W_OK) == 0;
    std::size_t slash = path.find_last_of('/');
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    return !path.empty() && path.back() != '/' && access(folder.c_str(), W_OK | X_OK) == 0;
}

bool parseOptions(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) return fail(arg + " needs a value");
            out = argv[++i];
            return true;
        };
        std::string v;
        long n = 0;
        if (arg == "--help" || arg == "-h") {
            std::fputs(HELP, stdout);
            std::exit(0);
        } else if (arg == "--version") {
            std::printf("zbmenu %s\n", ZB_VERSION);
            std::exit(0);
        } else if (arg == "--demo") {
            o.demo = true;
        } else if (arg == "--headless") {
            o.headless = true;
        } else if (arg == "--scale") {
            if (!value(v) || !parseNumber(v, 1, 16, n)) return fail("--scale takes a whole number, 1 to 16");
            o.window.scale = int(n);
        } else if (arg == "--scaling") {
            if (!value(v)) return false;
            if (v == "sharp") o.window.scaling = WindowScaling::sharp;
            else if (v == "integer") o.window.scaling = WindowScaling::integer;
            else return fail("--scaling is sharp or integer");
        } else if (arg == "--aspect") {
            o.window.aspect = true;
        } else if (arg == "--audio") {
            if (!value(v)) return false;
            if (v == "auto") o.window.audio = true;
            else if (v == "none") o.window.audio = false;
            else return fail("--audio is auto or none");
        } else if (arg == "--script") {
            if (!value(o.script)) return false;
        } else if (arg == "--dos") {
            if (!value(v) || !parseDosVersion(v, o.machine)) return fail("--dos takes a version such as 6.22");
        } else if (arg == "--memory") {
            if (!value(v) || !parseNumber(v, 64, 640, n)) return fail("--memory takes kilobytes, 64 to 640");
            o.machine.memoryKb = uint16_t(n);
        } else if (arg == "--resident") {
            if (!value(v) || !parseNumber(v, 0, 576, n)) return fail("--resident takes kilobytes, 0 to 576");
            o.machine.residentKb = uint16_t(n);
        } else if (arg == "--video") {
            if (!value(v)) return false;
            if (v == "vga") o.machine.video = VideoAdapter::vga;
            else if (v == "vga-mono") o.machine.video = VideoAdapter::vgaMono;
            else if (v == "ega") o.machine.video = VideoAdapter::ega;
            else if (v == "cga") o.machine.video = VideoAdapter::cga;
            else return fail("--video is vga, vga-mono, ega or cga");
        } else if (arg == "--mouse") {
            if (!value(v)) return false;
            if (v == "present") o.machine.mouse = MouseFitting::present;
            else if (v == "absent") o.machine.mouse = MouseFitting::absent;
            else if (v == "no-driver") o.machine.mouse = MouseFitting::noDriver;
            else if (v == "iret") o.machine.mouse = MouseFitting::iret;
            else return fail("--mouse is present, absent, no-driver or iret");
        } else if (arg == "--drive") {
            if (!value(v)) return false;
            char letter = v.size() > 2 ? char(std::toupper(uint8_t(v[0]))) : 0;
            if (letter < 'A' || letter > 'Y' || v[1] != '=') return fail("--drive takes L=DIR, with L from A to Y");
            std::string dir = v.substr(2);
            if (access(dir.c_str(), R_OK | X_OK) != 0) return fail("cannot use " + dir + " as drive " + letter + ":");
            o.machine.drives.push_back({letter, dir});
        } else if (arg == "--host-programs") {
            if (!value(v)) return false;
            if (v == "off") o.machine.hostPrograms = HostPrograms::off;
            else if (v == "menu") o.machine.hostPrograms = HostPrograms::menu;
            else if (v == "all") o.machine.hostPrograms = HostPrograms::all;
            else return fail("--host-programs is off, menu or all");
            o.hostProgramsChosen = true;
        } else if (arg == "--printer") {
            if (!value(v) || !parsePrinter(v, o.machine)) return false;
            o.printerChosen = true;
        } else if (arg == "--paper") {
            if (!value(v)) return false;
            if (v == "a4") o.machine.paper = PaperSize::a4;
            else if (v == "letter") o.machine.paper = PaperSize::letter;
            else return fail("--paper is a4 or letter");
        } else if (arg == "--adlib") {
            if (!value(v)) return false;
            if (v == "on") o.machine.adlibFitted = true;
            else if (v == "off") o.machine.adlibFitted = false;
            else return fail("--adlib is on or off");
        } else if (arg == "--mpu401") {
            if (!value(v)) return false;
            if (v == "fluidsynth") o.machine.mpu401 = Mpu401Fitting::fluidsynth;
            else if (v == "none") o.machine.mpu401 = Mpu401Fitting::none;
            else return fail("--mpu401 is fluidsynth or none");
        } else if (arg == "--soundfont") {
            if (!value(o.machine.soundfontPath)) return false;
            if (access(o.machine.soundfontPath.c_str(), R_OK) != 0)
                return fail("cannot read the soundfont " + o.machine.soundfontPath);
        } else if (arg == "--audio-out") {
            if (!value(o.machine.audioOutPath)) return false;
            if (!writableFile(o.machine.audioOutPath)) return fail("cannot write the sound to " + o.machine.audioOutPath);
        } else if (arg == "--clock") {
            if (!value(v) || !parseClock(v, o.machine)) return fail("--clock takes YYYY-MM-DDTHH:MM:SS");
        } else if (arg == "--run") {
            if (!value(v)) return false;
            std::size_t space = v.find(' ');
            o.program = v.substr(0, space);
            o.tail = space == std::string::npos ? "" : v.substr(space);
            if (o.program.empty()) return fail("--run needs a program name");
        } else {
            return fail("unknown option " + arg + " (see --help)");
        }
    }
    if (o.demo) {
        for (const DriveMapping& d : o.machine.drives)
            if (d.letter == 'C') return fail("--demo and --drive C=DIR both name drive C:");
        std::string folder, error;
        if (!prepareUserDemo(folder, error)) return fail(error);
        o.machine.drives.push_back({'C', folder});
        // The demo's own entries start Linux programs; nothing else may.
        if (!o.hostProgramsChosen) o.machine.hostPrograms = HostPrograms::menu;
    }
    if (o.headless && o.script.empty()) return fail("--headless needs --script FILE");
    // A folder opens as a stream that reads nothing, which would run an empty script.
    struct stat scriptStatus;
    if (o.script != "-" && stat(o.script.c_str(), &scriptStatus) == 0 && S_ISDIR(scriptStatus.st_mode))
        return fail("the script " + o.script + " is a folder, not a file");
    if (!o.headless && !o.script.empty()) return fail("--script works only with --headless");
    if (!o.headless && !o.machine.audioOutPath.empty()) return fail("--audio-out works only with --headless");
    return true;
}

int runHeadless(Options& o) {
    ParsedScript script;
    if (o.script == "-") {
        script = parseScript(std::cin);
    } else {
        std::ifstream in(o.script);
        if (!in) {
            fail("cannot read the script " + o.script);
            return EXIT_BAD_USAGE;
        }
        script = parseScript(in);
    }
    if (!script.ok()) {
        fail(o.script + ": " + script.error);
        return EXIT_BAD_USAGE;
    }
    o.machine.clock = ClockMode::virtualClock;
    o.machine.mirrorConsole = true;
    Session session(o.machine);
    session.start(o.program, o.tail);
    std::string error;
    bool ok = runScript(session, script, &error);
    bool soundWritten = o.machine.audioOutPath.empty() || writeSoundCapture(session.machine(), o.machine.audioOutPath);
    if (!soundWritten) fail("cannot write the sound to " + o.machine.audioOutPath);
    std::fflush(stdout);
    if (!ok) {
        fail(o.script + ": " + error);
        return 3;
    }
    if (!session.failure().empty()) fail(session.failure());
    if (!soundWritten) return EXIT_FAILURE;
    return session.ended() ? session.exitCode() : 0;
}

int runRealTime(Options& o) {
    o.machine.clock = ClockMode::real;
    if (!o.printerChosen) o.machine.printer = PrinterBackend::pdf;   // dated PDF files in this folder
    o.machine.mirrorConsole = true;
    Session session(o.machine);
    int code = runWindow(session, o.program, o.tail, o.window);
    if (!session.failure().empty()) fail(session.failure());
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    // A file that reaches the host's file-size limit is a full disk to DOS
    // and to the printer, not the end of the session: ignored, the signal
    // lets the write fail with EFBIG. Host programs get it back (their
    // signals start at the defaults).
    std::signal(SIGXFSZ, SIG_IGN);
    Options options;
    if (!parseOptions(argc, argv, options)) return EXIT_BAD_USAGE;
    registerPccheck();
    registerMenuProgram();
    registerCommandInterpreter();
    try {
        return options.headless ? runHeadless(options) : runRealTime(options);
    } catch (const std::exception& e) {
        fail(e.what());
        return 1;
    }
}
