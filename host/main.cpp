// zbmenu: starts a session of the virtual PC with the machine settings
// given on the command line and runs its first program (the menu unless
// --run names another). With --headless it runs a script against a virtual
// clock; otherwise it runs against the host's clock in a window.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <unistd.h>

#include "command/command_interpreter.h"
#include "devices/sound_cards.h"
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
    "  --printer file:PATH|none   where the first printer's bytes go (default none)\n"
    "  --clock YYYY-MM-DDTHH:MM:SS   where the clock starts (default: the host's local time)\n"
    "  --adlib on|off         an AdLib card at 388h (default on)\n"
    "  --mpu401 fluidsynth|none   an MPU-401 at 330h played by FluidSynth, or none (default fluidsynth)\n"
    "  --soundfont PATH       the MPU-401's General MIDI soundfont (default: the system's)\n"
    "  --run PROGRAM          the first program, with its arguments (default ZBMENU.EXE;\n"
    "                         COMMAND.COM gives a DOS prompt, PCCHECK.EXE checks the machine)\n"
    "The window:\n"
    "  --scale N              the window is N times 320 x 200, text N/2 (at least 1) times 720 x 400\n"
    "                         (default: the largest that fits)\n"
    "  --aspect               show the picture at 4:3, as a monitor did\n"
    "                         (Alt+Enter: full screen; F12: screenshot into this folder)\n"
    "Sessions:\n"
    "  --headless             no window: run a script on a virtual clock\n"
    "  --script FILE          the script of a headless session (- reads standard input)\n"
    "  --audio-out FILE.wav   the headless session's sound, written at its end (44.1 kHz mono)\n"
    "  --help                 this text\n";

struct Options {
    MachineSettings machine;
    std::string program = "ZBMENU.EXE";
    std::string tail;
    bool headless = false;
    std::string script;
    WindowOptions window;
};

bool fail(const std::string& message) {
    std::fprintf(stderr, "zbmenu: %s\n", message.c_str());
    return false;
}

bool parseNumber(const std::string& s, long min, long max, long& out) {
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(s.c_str(), &end, 10);
    if (s.empty() || *end || errno || v < min || v > max) return false;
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

bool parseClock(const std::string& s, MachineSettings& m) {
    DateTime t;
    char tail = 0;
    if (std::sscanf(s.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &t.year, &t.month, &t.day, &t.hour, &t.minute,
                    &t.second, &tail) != 6)
        return false;
    if (t.year < 1980 || t.year > 2099 || t.month < 1 || t.month > 12 || t.day < 1 || t.day > 31 || t.hour > 23 ||
        t.minute > 59 || t.second > 59)
        return false;
    m.clockStart = t;
    m.clockStartSet = true;
    return true;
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
        } else if (arg == "--headless") {
            o.headless = true;
        } else if (arg == "--scale") {
            if (!value(v) || !parseNumber(v, 1, 16, n)) return fail("--scale takes a whole number, 1 to 16");
            o.window.scale = int(n);
        } else if (arg == "--aspect") {
            o.window.aspect = true;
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
        } else if (arg == "--printer") {
            if (!value(v)) return false;
            if (v == "none") {
                o.machine.printer = PrinterBackend::none;
            } else if (v.rfind("file:", 0) == 0 && v.size() > 5) {
                o.machine.printer = PrinterBackend::file;
                o.machine.printerPath = v.substr(5);
            } else {
                return fail("--printer is file:PATH or none");
            }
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
    if (o.headless && o.script.empty()) return fail("--headless needs --script FILE");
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
    if (!o.machine.audioOutPath.empty() && !writeSoundCapture(session.machine(), o.machine.audioOutPath))
        fail("cannot write the sound to " + o.machine.audioOutPath);
    std::fflush(stdout);
    if (!ok) {
        fail(o.script + ": " + error);
        return 3;
    }
    if (!session.failure().empty()) fail(session.failure());
    return session.ended() ? session.exitCode() : 0;
}

int runRealTime(Options& o) {
    o.machine.clock = ClockMode::real;
    o.machine.mirrorConsole = true;
    Session session(o.machine);
    int code = runWindow(session, o.program, o.tail, o.window);
    if (!session.failure().empty()) fail(session.failure());
    return code;
}

}  // namespace

int main(int argc, char** argv) {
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
