// zbcheck: checks a menu installation the way the menu, the command
// interpreter and the runner will meet it, and lists, entry by entry, what
// a launch would not find: the icon file, the drive, the directory, the
// program, or the interpreter of a script; and the host programs that the
// session's --host-programs setting would refuse to run. Nothing is run and nothing is
// written: the entry's ZBTMP.BAT text comes from the menu's own launch code,
// its lines are looked up by the command interpreter's own search, the
// runner's steps are its DOS calls, and every name is resolved by the
// virtual PC's drives, so the rules here are the ones a session applies.
//
// Depends on the menu program (launch text, data and icon loading), the
// command interpreter, the DOS kernel and the program loader, on one
// virtual PC built with the session's drive options. Allocates that
// machine, the data set and the list of problems.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "command/command_interpreter.h"
#include "data/icon_image.h"
#include "data/menu_data.h"
#include "host/pccheck.h"
#include "platform/cp437.h"
#include "platform/dos_internal.h"
#include "platform/dos_services.h"
#include "platform/machine.h"
#include "platform/program_loader.h"
#include "shell/menu.h"

#ifndef ZB_VERSION
#define ZB_VERSION "unknown"
#endif

namespace {

constexpr int EXIT_ALL_FOUND = 0;
constexpr int EXIT_PROBLEMS = 1;
constexpr int EXIT_BAD_USAGE = 2;

constexpr uint8_t kDriveC = 2;                 // 0 = A
constexpr char kMenuFolder[] = "C:\\";         // where the session starts the menu
constexpr char kRestartCommand[] = "ZB";       // the batch file's last line
constexpr char kRunnerCommand[] = "RES ";
constexpr char kRunnerPauseSwitch[] = "-p ";
constexpr char kRunnerInterpreter[] = "C:\\COMMAND.COM";
constexpr char kBuiltinInterpreter[] = "Z:\\COMMAND.COM";
constexpr std::size_t kScriptLineBytes = 256;  // the most of a "#!" line read

const char USAGE[] =
    "usage: zbcheck [--drive L=DIR]... [--host-programs off|menu|all] [--json]\n"
    "\n"
    "Checks the menu data file C:\\ZBMENU.DAT as the menu would meet it and lists, entry\n"
    "by entry, what a launch would not find: icon files, drives, directories, programs\n"
    "and the interpreters of host scripts. Nothing is run or written.\n"
    "  --drive L=DIR   host folder of drive L: (repeatable; default C: = this folder),\n"
    "                  as zbmenu takes it\n"
    "  --host-programs off|menu|all   which host programs the session runs, as zbmenu\n"
    "                  takes it (default off): an entry naming one it refuses is listed\n"
    "  --json          the result as JSON, for scripts\n"
    "  --version       the version\n"
    "Exit status: 0 when everything is found, 1 when something is not, 2 for a bad option.\n";

// ---------------------------------------------------------------- problems

// What was not found, by the names that JSON readers match on.
enum class Kind : uint8_t {
    dataFile, restart, menuFolder, fields, icon, drive, directory, program, interpreter, refused,
};

struct KindName {
    Kind kind;
    const char* name;
};

constexpr KindName KIND_NAMES[] = {
    {Kind::dataFile, "data-file"}, {Kind::restart, "restart"},     {Kind::menuFolder, "menu-folder"},
    {Kind::fields, "fields"},      {Kind::icon, "icon"},           {Kind::drive, "drive"},
    {Kind::directory, "directory"}, {Kind::program, "program"},   {Kind::interpreter, "interpreter"},
    {Kind::refused, "host-program"},
};
static_assert(std::size(KIND_NAMES) == 10);

const char* kindName(Kind k) {
    for (const KindName& n : KIND_NAMES)
        if (n.kind == k) return n.name;
    return "?";
}

struct Problem {
    int page = 0;           // 0: the installation as a whole
    int entry = 0;
    std::string title;      // UTF-8
    Kind kind = Kind::fields;
    std::string missing;    // the name not found, as DOS or the host names it, in UTF-8
    std::string message;
};

struct Report {
    std::vector<Problem> problems;
    int entriesChecked = 0;
};

struct EntryPlace {
    int page, entry;
    std::string title;
};

void add(Report& r, const EntryPlace& at, Kind kind, std::string missing, std::string message) {
    r.problems.push_back({at.page, at.entry, at.title, kind, std::move(missing), std::move(message)});
}

std::string utf8(std::string_view cp437) { return cp437ToUtf8(cp437, false); }

// ---------------------------------------------------------------- the machine's view

// The PATH the interpreter searches after a launch: the master
// environment's, with the menu's folder added as the session's shell adds it.
std::string sessionSearchPath(Machine& m) {
    const char* env = reinterpret_cast<const char*>(m.at(m.dos.environment, 0));
    std::string path;
    for (std::string_view entry = env; !entry.empty(); env += entry.size() + 1, entry = env)
        if (entry.starts_with("PATH=")) path = entry.substr(5);
    return path.empty() ? kMenuFolder : path + ";" + kMenuFolder;
}

// Each launch starts where the menu ran: drive C:, every drive at its root.
void backToTheMenuFolder(Machine& m) {
    for (DriveState& d : m.dos.drives) d.currentDir.clear();
    dosSelectDisk(kDriveC);
}

bool selectDrive(char letter) {
    uint8_t drive = uint8_t(std::toupper(uint8_t(letter)) - 'A');
    dosSelectDisk(drive);
    return dosGetCurrentDrive() == drive;
}

std::string currentFolder() {
    char dir[64] = {};
    dosGetCurrentDir(0, dir);
    return std::string(1, char('A' + dosGetCurrentDrive())) + ":\\" + dir;
}

// Only a regular file is read: opening a pipe or a device would wait,
// or read without end.
bool regularHostFile(const ResolvedPath& p, off_t& size) {
    struct stat st;
    if (stat(p.hostPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    size = st.st_size;
    return true;
}

// The interpreter a "#!" line names, or nothing when the file has none.
std::string scriptInterpreter(const std::string& hostPath) {
    int fd = open(hostPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    char line[kScriptLineBytes] = {};
    ssize_t n = read(fd, line, sizeof line - 1);
    close(fd);
    if (n < 2 || line[0] != '#' || line[1] != '!') return {};
    std::string_view text(line + 2, std::size_t(n - 2));
    text = text.substr(0, text.find('\n'));
    std::size_t start = text.find_first_not_of(" \t");
    if (start == std::string_view::npos) return {};
    text.remove_prefix(start);
    return std::string(text.substr(0, text.find_first_of(" \t")));
}

// How exec meets the file: run by the command interpreter from the line
// the menu wrote, or by a DOS program (the runner).
enum class RunBy : uint8_t { menuLine, dosProgram };

// Why the session's setting refuses a host program run so; empty when it runs.
std::string refusal(RunBy by) {
    switch (machine().settings.hostPrograms) {
    case HostPrograms::off: return "--host-programs is off (menu runs it from the menu's own batch line)";
    case HostPrograms::menu:
        return by == RunBy::menuLine ? ""
                                     : "--host-programs menu runs it only from the menu's own batch line, "
                                       "not through the runner (drop the * from Name)";
    case HostPrograms::all: return "";
    }
    return "";
}

// A file exec would run: a built-in program of Z:, a DOS image for the x86
// core, or a host program that the session's setting lets run and whose
// script interpreter is there. kind says what the file is to the launch
// (the program, or the runner's interpreter).
void checkRunnable(Report& r, const EntryPlace& at, const std::string& dosPath, RunBy by,
                   Kind kind = Kind::program) {
    std::string what = (kind == Kind::program ? "program " : "interpreter ") + utf8(dosPath);
    ResolvedPath p = resolveDosPath(dosPath, PathUse::existingFile);
    if (p.error || !p.exists || p.isDirectory) {
        add(r, at, kind, utf8(dosPath), what + " is not there");
        return;
    }
    if (machine().dos.drives[p.drive].virtualPrograms) return;
    switch (programKindOf(p)) {
    case ProgramKind::dosImage: return;
    case ProgramKind::unknown:
        add(r, at, kind, utf8(dosPath),
            what + " is neither a DOS program (.COM, .EXE) nor a host program "
                   "(an ELF file or a #! script with its run bit)");
        return;
    case ProgramKind::hostExecutable: break;
    }
    if (std::string why = refusal(by); !why.empty()) {
        add(r, at, Kind::refused, utf8(dosPath), "host program " + utf8(dosPath) + " is not run: " + why);
        return;
    }
    std::string interpreter = scriptInterpreter(p.hostPath);
    if (interpreter.empty()) return;
    std::string where = interpreter;
    if (interpreter.front() != '/') where = p.hostPath.substr(0, p.hostPath.find_last_of('/') + 1) + interpreter;
    if (access(where.c_str(), X_OK) != 0)
        add(r, at, Kind::interpreter, interpreter,
            "host script " + utf8(dosPath) + " names the interpreter " + interpreter + ", which this host does not have");
}

// What a command line of a batch file runs, checked as the interpreter
// would run it in the current folder.
void checkCommandLine(Report& r, const EntryPlace& at, std::string_view line, const std::string& path, RunBy by) {
    CommandLookup c = lookUpCommand(line, path);
    if (c.kind == CommandLookup::builtin && c.name == "CALL") c = lookUpCommand(c.arguments, path);
    switch (c.kind) {
    case CommandLookup::program: checkRunnable(r, at, c.name, by); return;
    case CommandLookup::batchFile: return;   // the interpreter reads it itself
    case CommandLookup::notFound: {
        bool extension = c.name.find('.') != std::string::npos;
        add(r, at, Kind::program, utf8(c.name),
            "program " + utf8(c.name) + (extension ? "" : " (.COM, .EXE or .BAT)") + " is not in " +
                currentFolder() + " nor on the PATH " + path);
        return;
    }
    case CommandLookup::builtin:
        add(r, at, Kind::program, c.name, "Name is taken for the command interpreter's own command " + c.name);
        return;
    case CommandLookup::driveChange:
    case CommandLookup::nothing:
        add(r, at, Kind::program, "", "Name holds no program name");
        return;
    }
}

// ---------------------------------------------------------------- the two launches

// The lines of ZBTMP.BAT after "@ECHO OFF": the drive, "CD" and the
// directory, then the program line.
void checkPlainLaunch(Report& r, const EntryPlace& at, const std::vector<std::string_view>& lines,
                      const std::string& path) {
    std::string_view driveLine = lines.at(1), cdLine = lines.at(2), programLine = lines.at(3);
    CommandLookup drive = lookUpCommand(driveLine, path);
    if (drive.kind != CommandLookup::driveChange || !std::isalpha(uint8_t(drive.name[0]))) {
        add(r, at, Kind::drive, utf8(driveLine),
            "Drive \"" + utf8(driveLine) + "\" is no drive: a letter and a colon, such as C:");
        return;
    }
    if (!selectDrive(drive.name[0])) {
        add(r, at, Kind::drive, drive.name,
            "drive " + utf8(drive.name) + " is not mapped (--drive " + drive.name.substr(0, 1) + "=DIR)");
        return;
    }
    CommandLookup cd = lookUpCommand(cdLine, path);
    if (cd.kind != CommandLookup::builtin || cd.name != "CD") {
        add(r, at, Kind::directory, utf8(cdLine.substr(2)),
            "Path \"" + utf8(cdLine.substr(2)) + "\" does not start with a backslash: the batch line " +
                utf8(cdLine) + " changes no directory");
        return;
    }
    if (!dosChangeDir(cd.arguments).ok()) {
        std::string dir = cd.arguments.starts_with('\\') ? drive.name + cd.arguments : cd.arguments;
        add(r, at, Kind::directory, utf8(dir), "directory " + utf8(dir) + " is not there");
        return;
    }
    checkCommandLine(r, at, programLine, path, RunBy::menuLine);
}

// The runner's steps on its command text: the drive of its first letter,
// the folder up to its last backslash, then by its first "." a batch file
// for the command interpreter or a program run directly.
void checkRunnerLaunch(Report& r, const EntryPlace& at, std::string_view line, const std::string& path) {
    std::string_view text = line.substr(std::strlen(kRunnerCommand));
    if (text.starts_with(kRunnerPauseSwitch)) text.remove_prefix(std::strlen(kRunnerPauseSwitch));
    std::string letter(1, char(std::toupper(uint8_t(text[0]))));
    if (!std::isalpha(uint8_t(letter[0]))) {
        add(r, at, Kind::drive, utf8(text.substr(0, 1)),
            "Drive \"" + utf8(text.substr(0, 1)) + "\" does not start with a drive letter");
        return;
    }
    if (!selectDrive(letter[0])) {
        add(r, at, Kind::drive, letter + ":", "drive " + letter + ": is not mapped (--drive " + letter + "=DIR)");
        return;
    }
    std::size_t lastBackslash = text.rfind('\\');
    std::string folder(text.substr(0, lastBackslash));
    if (!dosChangeDir(folder).ok()) {
        add(r, at, Kind::directory, utf8(folder), "directory " + utf8(folder) + " is not there");
        return;
    }
    std::string_view nameAndParameters = text.substr(lastBackslash + 1);
    std::size_t dot = text.find('.');
    if (dot == std::string_view::npos) {
        std::string name(nameAndParameters.substr(0, nameAndParameters.find(' ')));
        add(r, at, Kind::program, utf8(name),
            "program " + utf8(name) + " has no extension: the runner runs only names with a \".\"");
        return;
    }
    bool batch = dot + 1 < text.size() && std::toupper(uint8_t(text[dot + 1])) == 'B';
    if (!batch) {
        std::string program(text.substr(0, text.find(' ')));
        checkRunnable(r, at, program, RunBy::dosProgram);
        return;
    }
    // The runner names the interpreter by the old DOS path; where C: has
    // none, the built-in one stands in.
    ResolvedPath own = resolveDosPath(kRunnerInterpreter, PathUse::existingFile);
    std::string interpreter = !own.error && own.exists ? kRunnerInterpreter : kBuiltinInterpreter;
    std::size_t before = r.problems.size();
    checkRunnable(r, at, interpreter, RunBy::dosProgram, Kind::interpreter);
    if (r.problems.size() == before) checkCommandLine(r, at, nameAndParameters, path, RunBy::dosProgram);
}

std::vector<std::string_view> batchLines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        std::size_t end = text.find("\r\n");
        lines.push_back(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 2);
    }
    return lines;
}

// ---------------------------------------------------------------- entries

void checkIcon(Report& r, const EntryPlace& at, const MenuEntry& e, IconImage& loadArea) {
    char name[kFieldBytes + 5];
    if (!iconFileName(e, name)) return;
    ResolvedPath p = resolveDosPath(name, PathUse::existingFile);
    if (p.error || !p.exists || p.isDirectory) {
        add(r, at, Kind::icon, utf8(name), "icon file " + utf8(name) + " is not in " + kMenuFolder);
        return;
    }
    off_t size = 0;
    if (!regularHostFile(p, size)) {
        add(r, at, Kind::icon, utf8(name), "icon file " + utf8(name) + " is no plain file");
        return;
    }
    // The menu reads icons as it reads the data file, opened for reading
    // and writing; a file that does not open so shows the blank button.
    if (!loadFile(name, loadArea.data(), kIconBytes)) {
        add(r, at, Kind::icon, utf8(name), "icon file " + utf8(name) + " cannot be opened for reading and writing");
        return;
    }
    if (size != kIconBytes)
        add(r, at, Kind::icon, utf8(name),
            "icon file " + utf8(name) + " holds " + std::to_string(size) + " bytes, not " +
                std::to_string(kIconBytes));
}

bool entryEmpty(const MenuEntry& e) {
    return fieldEmpty(e.Title) && fieldEmpty(e.Icon) && fieldEmpty(e.Drive) && fieldEmpty(e.Path) &&
           fieldEmpty(e.Name);
}

void checkEntry(Report& r, Machine& m, const MenuData& data, int page, int number, IconImage& loadArea) {
    const MenuEntry& e = data.entries[(page - 1) * kEntriesPerPage + (number - 1)];
    if (entryEmpty(e)) return;
    ++r.entriesChecked;
    EntryPlace at{page, number, utf8(fieldText(e.Title))};
    backToTheMenuFolder(m);
    checkIcon(r, at, e, loadArea);
    if (fieldEmpty(e.Drive) && fieldEmpty(e.Path) && fieldEmpty(e.Name)) return;   // a picture alone
    std::string text;
    if (!launchBatchText(e, "", data.settings.pauseOnReturn, text)) {
        add(r, at, Kind::fields, "",
            usesRunner(e) ? "launches nothing: Path and Name must both be filled"
                          : "launches nothing: Drive, Path and Name must all be filled");
        return;
    }
    std::string path = sessionSearchPath(m);
    std::vector<std::string_view> lines = batchLines(text);
    if (usesRunner(e)) checkRunnerLaunch(r, at, lines.at(1), path);
    else checkPlainLaunch(r, at, lines, path);
    backToTheMenuFolder(m);
}

// ---------------------------------------------------------------- the installation

const EntryPlace INSTALLATION{0, 0, ""};

// False when there is no data set to go through.
bool checkInstallation(Report& r, Machine& m, MenuData& data) {
    backToTheMenuFolder(m);
    ResolvedPath file = resolveDosPath(kMenuDataFile, PathUse::existingFile);
    off_t size = 0;
    if (file.error || !file.exists || file.isDirectory) {
        add(r, INSTALLATION, Kind::dataFile, kMenuDataFile,
            std::string(kMenuDataFile) + " is not in " + kMenuFolder + ": the menu shows empty pages");
        return false;
    }
    if (!regularHostFile(file, size)) {
        add(r, INSTALLATION, Kind::dataFile, kMenuDataFile, std::string(kMenuDataFile) + " is no plain file");
        return false;
    }
    if (!loadMenuData(data)) {
        add(r, INSTALLATION, Kind::dataFile, kMenuDataFile,
            std::string(kMenuDataFile) + " cannot be opened for reading and writing: the menu shows empty pages");
        return false;
    }
    if (size != kMenuDataBytes)
        add(r, INSTALLATION, Kind::dataFile, kMenuDataFile,
            std::string(kMenuDataFile) + " holds " + std::to_string(size) + " bytes, not " +
                std::to_string(kMenuDataBytes) + ": the menu reads only part of it");
    std::string path = sessionSearchPath(m);
    CommandLookup restart = lookUpCommand(kRestartCommand, path);
    if (restart.kind != CommandLookup::batchFile && restart.kind != CommandLookup::program)
        add(r, INSTALLATION, Kind::restart, "ZB.BAT",
            std::string("ZB.BAT is not in ") + kMenuFolder + ": after a program the menu does not come back");
    const std::string& root = m.dos.drives[kDriveC].hostRoot;
    if (access(root.c_str(), W_OK) != 0)
        add(r, INSTALLATION, Kind::menuFolder, kMenuFolder,
            std::string(kMenuFolder) + " cannot be written: the menu writes ZBTMP.BAT and RES.COM there to launch");
    return true;
}

// ---------------------------------------------------------------- output

std::string placeText(const Problem& p) {
    if (p.page == 0) return "";
    return std::to_string(p.page) + "." + std::to_string(p.entry) + " \"" + p.title + "\": ";
}

void printText(const Report& r, const Machine& m) {
    for (int d = 0; d < int(m.dos.drives.size()); ++d) {
        const DriveState& drive = m.dos.drives[d];
        if (drive.hostRoot.empty() || drive.virtualPrograms) continue;
        std::printf("%c: is %s\n", char('A' + d), drive.hostRoot.c_str());
    }
    for (const Problem& p : r.problems) std::printf("%s%s\n", placeText(p).c_str(), p.message.c_str());
    if (r.problems.empty())
        std::printf("%d entries checked: everything is found\n", r.entriesChecked);
    else
        std::printf("%d entries checked: %zu not found\n", r.entriesChecked, r.problems.size());
}

void printJson(const Report& r, const Machine& m) {
    nlohmann::json drives = nlohmann::json::object();
    for (int d = 0; d < int(m.dos.drives.size()); ++d) {
        const DriveState& drive = m.dos.drives[d];
        if (drive.hostRoot.empty() || drive.virtualPrograms) continue;
        drives[std::string(1, char('A' + d))] = drive.hostRoot;
    }
    nlohmann::json problems = nlohmann::json::array();
    for (const Problem& p : r.problems) {
        nlohmann::json j = {{"kind", kindName(p.kind)}, {"missing", p.missing}, {"message", p.message}};
        if (p.page) {
            j["page"] = p.page;
            j["entry"] = p.entry;
            j["title"] = p.title;
        }
        problems.push_back(j);
    }
    nlohmann::json out = {{"drives", drives},
                          {"entries", r.entriesChecked},
                          {"found", r.problems.empty()},
                          {"problems", problems}};
    std::printf("%s\n", out.dump(2).c_str());
}

// ---------------------------------------------------------------- options

struct Options {
    MachineSettings machine;
    bool json = false;
};

bool fail(const std::string& message) {
    std::fprintf(stderr, "zbcheck: %s\n", message.c_str());
    return false;
}

// --drive and --host-programs as zbmenu takes them, so one command line serves both.
bool parseOptions(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(USAGE, stdout);
            std::exit(EXIT_ALL_FOUND);
        } else if (arg == "--version") {
            std::printf("zbcheck %s\n", ZB_VERSION);
            std::exit(EXIT_ALL_FOUND);
        } else if (arg == "--json") {
            o.json = true;
        } else if (arg == "--host-programs") {
            if (i + 1 >= argc) return fail("--host-programs needs a value");
            std::string v = argv[++i];
            if (v == "off") o.machine.hostPrograms = HostPrograms::off;
            else if (v == "menu") o.machine.hostPrograms = HostPrograms::menu;
            else if (v == "all") o.machine.hostPrograms = HostPrograms::all;
            else return fail("--host-programs is off, menu or all");
        } else if (arg == "--drive") {
            if (i + 1 >= argc) return fail("--drive needs a value");
            std::string v = argv[++i];
            char letter = v.size() > 2 ? char(std::toupper(uint8_t(v[0]))) : 0;
            if (letter < 'A' || letter > 'Y' || v[1] != '=') return fail("--drive takes L=DIR, with L from A to Y");
            std::string dir = v.substr(2);
            if (access(dir.c_str(), R_OK | X_OK) != 0) return fail("cannot use " + dir + " as drive " + letter + ":");
            o.machine.drives.push_back({letter, dir});
        } else {
            std::fputs(USAGE, stderr);
            return fail("unknown option " + arg);
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parseOptions(argc, argv, options)) return EXIT_BAD_USAGE;
    // Z: lists the built-in programs the session has.
    registerPccheck();
    registerMenuProgram();
    registerCommandInterpreter();
    try {
        auto m = std::make_unique<Machine>(options.machine);
        setActiveMachine(m.get());
        Report report;
        auto data = std::make_unique<MenuData>();
        setDefaultMenuData(*data);
        auto loadArea = std::make_unique<IconImage>();
        if (checkInstallation(report, *m, *data))
            for (int page = 1; page <= kPages; ++page)
                for (int entry = 1; entry <= kEntriesPerPage; ++entry)
                    checkEntry(report, *m, *data, page, entry, *loadArea);
        if (options.json) printJson(report, *m);
        else printText(report, *m);
        setActiveMachine(nullptr);
        return report.problems.empty() ? EXIT_ALL_FOUND : EXIT_PROBLEMS;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zbcheck: %s\n", e.what());
        return EXIT_PROBLEMS;
    }
}
