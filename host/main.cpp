// zbmenu: starts a session of the virtual PC with the machine settings of
// the settings file and the command line over them (host/settings.h), and
// runs its first program (the menu unless --run names another). With
// --headless it runs a script against a virtual clock; otherwise it runs
// against the host's clock in a window. Allocates the session.
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

#include "command/command_interpreter.h"
#include "devices/sound_cards.h"
#include "host/first_run.h"
#include "host/install_paths.h"
#include "host/pccheck.h"
#include "host/script.h"
#include "host/sdl_frontend.h"
#include "host/session.h"
#include "host/settings.h"
#include "shell/menu.h"

namespace {

// Exit code for a command line parseOptions refuses, and also for a script runHeadless cannot open
// or parse. A script that fails while running gives 3 instead.
constexpr int EXIT_BAD_USAGE = 2;

const char HELP[] =
    "usage: zbmenu [options]\n"
    "\n"
    "Runs the Z.B. Menu on a virtual PC. The machine:\n"
    "  --dos X.Y              DOS version the machine reports (default 6.22)\n"
    "  --memory KB            conventional memory, 64..640 (default 640)\n"
    "  --resident KB          memory held by resident programs before the menu (default 0)\n"
    "  --memory-ext MB        memory above 1 MiB, handed out by XMS and EMS, 1..64 (default 16)\n"
    "  --ems on|off           the EMS 4.0 manager at INT 67h (default on)\n"
    "  --umb                  the XMS driver hands out upper memory blocks\n"
    "  --video svga|vga|vga-mono|ega|cga   display adapter (default svga: a VGA with the VESA\n"
    "                         BIOS extensions and 2 MiB)\n"
    "  --mouse present|three-button|absent|no-driver|iret   mouse and driver (default present:\n"
    "                         a two-button mouse on the PS/2 port)\n"
    "  --serial null-modem|none   COM1 and COM2 at 3F8h and 2F8h with nothing on the line, or no\n"
    "                         serial ports (default null-modem)\n"
    "  --drive L=DIR          host folder of drive L: (repeatable; default C: = this folder)\n"
    "  --label L=NAME         the volume label of drive L:, up to 11 characters (repeatable;\n"
    "                         default none)\n"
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
    "  --cpu auto|max|N       how fast DOS programs run: auto (the default) as fast as the host\n"
    "                         runs them, but a program's first delay-loop calibration against the\n"
    "                         tick at a pace its count cannot overflow; max always as fast; N a\n"
    "                         machine of N thousand translated blocks a second (1193: the headless\n"
    "                         clock's own pace), for a program that needs a slower machine\n"
    "  --adlib on|off         an AdLib card at 388h (default on)\n"
    "  --opl opl3|opl2        its FM chip (default opl3): an OPL3 with a second register set\n"
    "                         at 38Ah/38Bh and stereo voices, also at the Sound Blaster's\n"
    "                         base+0..3 and +8/9, as the SB16's; or the AdLib's OPL2\n"
    "  --joystick auto|none   the stick on the game port at 201h (default auto): the window's\n"
    "                         first game controller or joystick, if the host has one; none hides it\n"
    "  --mpu401 fluidsynth|none   an MPU-401 at 330h played by FluidSynth, or none (default fluidsynth)\n"
    "  --soundfont PATH       the MPU-401's General MIDI soundfont (default: the system's)\n"
    "  --sb sb16|sbpro2|sb2|none   a Sound Blaster 16 (DSP 4.05), Pro 2 (3.02), 2.0 (2.01), or none\n"
    "                         (default sb16); programs find it in BLASTER=A220 I5 D1 H5 T6\n"
    "  --sb-base HEX          its ports: 220, 240, 260 or 280 (default 220)\n"
    "  --sb-irq N             its interrupt: 2 (9), 3, 5, 7 or 10 (default 5)\n"
    "  --sb-dma N             its 8-bit DMA channel: 0, 1 or 3 (default 1)\n"
    "  --sb-hdma N            the SB16's 16-bit DMA channel: 5, 6 or 7, or its 8-bit one (default 5)\n"
    "  --run PROGRAM          the first program, with its arguments (default ZBMENU.EXE;\n"
    "                         COMMAND.COM gives a DOS prompt, PCCHECK.EXE checks the machine)\n"
    "The window:\n"
    "  --scale N              the window starts at N times 320 x 200 (default: the largest 16:10,\n"
    "                         4:3 with --aspect, within 90 % of the desktop)\n"
    "  --scaling sharp|integer   every mode fills the window, sharp at any size (default sharp),\n"
    "                         or shows at the largest whole scale that fits, centred on black\n"
    "  --aspect               show the picture at 4:3, as a monitor did\n"
    "  --audio auto|none      play the sound on the desktop's audio output, or open none (default auto)\n"
    "                         (Alt+Enter: full screen; F12: screenshot into the pictures folder's\n"
    "                         zbmenu folder, $XDG_PICTURES_DIR or ~/Pictures;\n"
    "                         Ctrl+Alt+End: end the DOS program running now)\n"
    "A new menu folder:\n"
    "  --init [DIR]           make what a menu folder needs in DIR (default: drive C:'s folder) and\n"
    "                         end: ZB.BAT, a ZBMENU.DAT with pause on return and the PC speaker's\n"
    "                         click, the icons PROGRAM, GAME, DISK, TEXT and BATCH; nothing there is\n"
    "                         replaced. A window session on a C: without ZBMENU.DAT and ZB.BAT asks\n"
    "                         whether to do this first\n"
    "Sessions:\n"
    "  --headless             no window: run a script on a virtual clock\n"
    "  --script FILE          the script of a headless session (- reads standard input)\n"
    "  --audio-out FILE.wav   the headless session's sound, written at its end (44.1 kHz stereo)\n"
    "Settings:\n"
    "  --config FILE          read the settings from FILE instead of the settings file,\n"
    "                         $XDG_CONFIG_HOME/zbmenu/zbmenu.conf (~/.config/zbmenu/zbmenu.conf)\n"
    "  --no-config            read no settings file\n"
    "  --write-config         write the settings (the file's with the command line's over them)\n"
    "                         into the settings file, or FILE of --config, and end\n"
    "  The file holds lines KEY = VALUE, a key for each option above that takes a value\n"
    "  (memory = 640, printer = pdf:~/prints, aspect = on), drives as L = DIR under [drives];\n"
    "  relative paths are the file's folder's. The command line wins; its --drive L=DIR\n"
    "  replaces the file's drive L:, and --demo gives way to the file's drive C:.\n"
    "  --help                 this text\n"
    "  --version              the version\n";

struct Options {
    Settings settings;
    std::string program = "ZBMENU.EXE";
    std::string tail;
    bool headless = false;
    std::string script;
    bool demo = false;
    bool noConfig = false;
    std::string configPath;      // empty: the default file
    bool writeConfig = false;
    bool init = false;
    std::string initFolder;          // empty: drive C:'s
};

// Always returns false, so a parser can report and refuse in one statement: return fail(...).
// Callers that return an exit code ignore the result.
bool fail(const std::string& message) {
    std::fprintf(stderr, "zbmenu: %s\n", message.c_str());
    return false;
}

// The sound is written when the session ends; a file that cannot be
// written is refused at the start, before the session runs for nothing.
bool writableFile(const std::string& path) {
    // Only asks about permissions and opens nothing, so an existing file keeps its contents
    // through this check.
    struct stat st;
    if (stat(path.c_str(), &st) == 0) return !S_ISDIR(st.st_mode) && access(path.c_str(), W_OK) == 0;
    std::size_t slash = path.find_last_of('/');
    // For a file that does not exist yet the folder decides: "x.wav" asks about ".", "/x.wav"
    // about "/", "out/x.wav" about "out". Creating an entry needs both write and search permission
    // there.
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    return !path.empty() && path.back() != '/' && access(folder.c_str(), W_OK | X_OK) == 0;
}

// The options that choose the settings file, looked at before the file is
// read and the rest of the command line applied over it.
bool findSettingsFile(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(HELP, stdout);
            std::exit(0);
        } else if (arg == "--version") {
            std::printf("zbmenu %s\n", ZB_VERSION);
            std::exit(0);
        } else if (arg == "--no-config") {
            o.noConfig = true;
        } else if (arg == "--write-config") {
            o.writeConfig = true;
        } else if (arg == "--config") {
            if (i + 1 >= argc) return fail("--config needs a value");
            o.configPath = argv[++i];
            if (o.configPath.empty()) return fail("--config needs the name of a file");
        } else if (findSetting(arg.rfind("--", 0) == 0 ? arg.substr(2) : "") ||
                   arg == "--script" || arg == "--run" || arg == "--audio-out") {
            // Their values are not options, whatever they look like.
            const Setting* s = findSetting(arg.substr(2));
            if (!s || settingForm(*s) == SettingForm::value) ++i;
        }
    }
    if (o.noConfig && !o.configPath.empty()) return fail("--config and --no-config say opposite things");
    return true;
}

// The settings file's lines, under the command line. Unknown lines are
// named and passed over (a later version's settings); any other bad line
// stops zbmenu before the session, all of them named.
bool readSettings(Options& o) {
    if (o.noConfig) return true;
    bool named = !o.configPath.empty();
    SettingsFileRead r = readSettingsFile(named ? o.configPath : defaultSettingsPath(), named, o.settings);
    for (const SettingsFileRead::Problem& p : r.problems) fail(p.text);
    return r.ok();
}

// The merged settings into the settings file, keeping what this version
// cannot read of the file there (said on standard error), and saying which
// of its own comment lines are not kept.
bool writeConfig(const Options& o) {
    std::string path = o.configPath.empty() ? defaultSettingsPath() : o.configPath;
    Settings unused;
    SettingsFileRead old = readSettingsFile(path, false, unused, false);
    if (!old.ok() && old.read) {
        for (const SettingsFileRead::Problem& p : old.problems)
            if (p.error) fail(p.text);
        return fail("the settings file " + path + " is left as it is");
    }
    std::string text = settingsFileText(o.settings, old.unknown);
    if (!old.unknown.empty())
        fail("kept " + std::to_string(old.unknown.size()) + " line(s) of " + path +
             " that this version does not know, as they were");
    std::size_t dropped = 0;
    for (const std::string& c : old.comments)
        if (text.find(c + "\n") == std::string::npos) ++dropped;
    if (dropped) fail("dropped " + std::to_string(dropped) + " comment line(s) of the old " + path);
    std::string error;
    if (!writeSettingsFile(path, text, error)) return fail(error);
    std::fprintf(stderr, "zbmenu: the settings are in %s\n", path.c_str());
    return true;
}

bool parseOptions(int argc, char** argv, Options& o) {
    if (!findSettingsFile(argc, argv, o) || !readSettings(o)) return false;
    bool demoDriveC = false;   // --drive C= on the command line, which --demo contradicts
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) return fail(arg + " needs a value");
            out = argv[++i];
            return true;
        };
        std::string v;
        const Setting* setting = arg.rfind("--", 0) == 0 ? findSetting(arg.substr(2)) : nullptr;
        if (setting) {
            if (settingForm(*setting) == SettingForm::flag) v = "on";
            else if (!value(v)) return false;
            std::string error;
            if (!applySetting(*setting, v, o.settings, error, arg)) return fail(error);
            if (arg == "--drive" && std::toupper(uint8_t(v[0])) == 'C') demoDriveC = true;
        } else if (arg == "--config") {
            ++i;   // read before the rest (findSettingsFile)
        } else if (arg == "--no-config" || arg == "--write-config") {
        } else if (arg == "--demo") {
            o.demo = true;
        } else if (arg == "--init") {
            o.init = true;
            if (i + 1 < argc && argv[i + 1][0] != '-') o.initFolder = argv[++i];
        } else if (arg == "--headless") {
            o.headless = true;
        } else if (arg == "--script") {
            if (!value(o.script)) return false;
        } else if (arg == "--audio-out") {
            if (!value(o.settings.machine.audioOutPath)) return false;
            if (!writableFile(o.settings.machine.audioOutPath))
                return fail("cannot write the sound to " + o.settings.machine.audioOutPath);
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
    if (o.writeConfig) std::exit(writeConfig(o) ? 0 : 1);
    MachineSettings& m = o.settings.machine;
    bool fileDriveC = false;
    for (const DriveMapping& d : m.drives) fileDriveC |= d.letter == 'C';
    if (o.demo && demoDriveC) return fail("--demo and --drive C=DIR both name drive C:");
    // The settings file's drive C: is the user's own folder, which the
    // desktop entry's --demo gives way to; the demo's host programs stay
    // the demo's.
    if (o.demo && !fileDriveC) {
        std::string folder, error;
        if (!prepareUserDemo(folder, error)) return fail(error);
        m.drives.push_back({'C', folder});
        // The demo's own entries start Linux programs; nothing else may.
        if (!o.settings.hostProgramsChosen) m.hostPrograms = HostPrograms::menu;
    }
    if (o.headless && o.script.empty()) return fail("--headless needs --script FILE");
    // A folder opens as a stream that reads nothing, which would run an empty script.
    struct stat scriptStatus;
    if (o.script != "-" && stat(o.script.c_str(), &scriptStatus) == 0 && S_ISDIR(scriptStatus.st_mode))
        return fail("the script " + o.script + " is a folder, not a file");
    if (!o.headless && !o.script.empty()) return fail("--script works only with --headless");
    if (!o.headless && !m.audioOutPath.empty()) return fail("--audio-out works only with --headless");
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
    MachineSettings& m = o.settings.machine;
    m.clock = ClockMode::virtualClock;
    m.mirrorConsole = true;
    Session session(m);
    session.start(o.program, o.tail);
    std::string error;
    bool ok = runScript(session, script, &error);
    bool soundWritten = m.audioOutPath.empty() || writeSoundCapture(session.machine(), m.audioOutPath);
    if (!soundWritten) fail("cannot write the sound to " + m.audioOutPath);
    std::fflush(stdout);
    if (!ok) {
        fail(o.script + ": " + error);
        return 3;
    }
    if (!session.failure().empty()) fail(session.failure());
    if (!soundWritten) return EXIT_FAILURE;
    return session.ended() ? session.exitCode() : 0;
}

// The folder of drive C:, as the machine will map it.
std::string menuFolder(const Options& o) {
    for (const DriveMapping& d : o.settings.machine.drives)
        if (d.letter == 'C') return d.hostDir;
    return ".";
}

// An absolute name for the messages: "." says nothing to the user.
std::string shownFolder(const std::string& folder) {
    char* real = realpath(folder.c_str(), nullptr);
    std::string shown = real ? real : folder;
    std::free(real);
    return shown;
}

int runInit(const Options& o) {
    std::string folder = o.initFolder.empty() ? menuFolder(o) : o.initFolder;
    struct stat st;
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        fail("--init: " + folder + " is not a folder");
        return EXIT_BAD_USAGE;
    }
    FolderSetUp made = setUpMenuFolder(folder);
    std::fputs(setUpReport(shownFolder(folder), made).c_str(), stderr);
    return made.error.empty() ? 0 : 1;
}

// A window session on a C: that has never held a menu asks whether to
// make one there, before the machine starts, so the menu meets its files.
void offerSetUp(const Options& o) {
    std::string folder = menuFolder(o);
    if (!asksToSetUp(firstRunFacts(folder, true, o.program))) return;
    std::string shown = shownFolder(folder);
    if (askQuestion(SET_UP_TITLE, setUpQuestion(shown), SET_UP_BUTTON, START_WITHOUT_BUTTON) != 1) return;
    std::fputs(setUpReport(shown, setUpMenuFolder(folder)).c_str(), stderr);
}

int runRealTime(Options& o) {
    offerSetUp(o);
    MachineSettings& m = o.settings.machine;
    m.clock = ClockMode::real;
    if (!o.settings.printerChosen) m.printer = PrinterBackend::pdf;   // dated PDF files in this folder
    m.mirrorConsole = true;
    Session session(m);
    int code = runWindow(session, o.program, o.tail, o.settings.window);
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
        if (options.init) return runInit(options);
        return options.headless ? runHeadless(options) : runRealTime(options);
    } catch (const std::exception& e) {
        fail(e.what());
        return 1;
    }
}
