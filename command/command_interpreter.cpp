// The command interpreter: the prompt and its line input, the dispatch of
// a command to the built-in commands of the other parts (whose table is
// here), the search for programs along PATH, programs run and their exit
// codes, and the run from its start to its end. Depends on the DOS and
// firmware services only, and on the interpreter's environment block in
// machine memory, which its children inherit. Allocates, for one run, the
// open batch files' frames and the line being worked on.
#include "command/command_interpreter.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "command/interpreter_internal.h"
#include "platform/dos_services.h"
#include "platform/native_programs.h"
#include "platform/pc_firmware.h"

using namespace command;

namespace {

constexpr uint16_t kImageParagraphs = 256;       // 4 KiB of its own
constexpr uint16_t kResidentParagraphs = psp::size / 16 + kImageParagraphs;   // the rest goes to what it runs

constexpr char BANNER[] = "Z.B. virtual PC command interpreter";
constexpr char MSG_TOO_BIG[] = "Program too big to fit in memory";
constexpr char MSG_EXE_ERROR[] = "Error in EXE file";

constexpr std::string_view MENU_PROGRAM = "ZBMENU.EXE";
constexpr uint8_t SESSION_START_FAILED = 1;      // the exit code when the session's program cannot run
// The extensions a name without one is tried with, in each folder, in order.
constexpr std::array<std::string_view, 3> PROGRAM_EXTENSIONS = {".COM", ".EXE", ".BAT"};

// ---------------------------------------------------------------- line input

// Reads a line as DOS's buffered input does: the keys echoed as they come,
// Backspace takes one back, Escape starts the line again, Enter ends it.
// Ctrl-C cancels the line, which then comes back empty.
std::string readLine() {
    std::string line;
    for (;;) {
        uint8_t c = uint8_t(keyboardRead() & 0xFF);
        if (c == keyChar::enter) {
            put("\r\n");
            return line;
        }
        if (c == keyChar::ctrlC) {
            put("^C\r\n");
            return {};
        }
        if (c == keyChar::backspace) {
            if (!line.empty()) {
                line.pop_back();
                put("\b \b");
            }
        } else if (c == keyChar::escape) {
            line.clear();
            put("\\\r\n");
        } else if (c >= 0x20) {
            if (line.size() >= kMaxLineChars) {
                dosWriteChar(BELL);
                continue;
            }
            line.push_back(char(c));
            dosWriteChar(c);
        }
        // Keys without a character (function keys, arrows) and other
        // control codes are not part of a command line.
    }
}

// ---------------------------------------------------------------- finding programs

struct FoundProgram {
    std::string path;    // canonical DOS path
    bool batch = false;
};

// The folders a command is looked for in: its own when it names one, or
// the current directory and then each folder of PATH.
std::vector<std::string> searchFolders(std::string_view path, std::string_view command) {
    std::size_t cut = command.find_last_of(":\\");
    if (cut != std::string_view::npos) return {std::string(command.substr(0, cut + 1))};
    std::vector<std::string> folders = {""};
    std::size_t begin = 0;
    while (begin <= path.size()) {
        std::size_t end = path.find(';', begin);
        if (end == std::string::npos) end = path.size();
        std::string_view folder = trimmed(std::string_view(path).substr(begin, end - begin));
        if (!folder.empty()) folders.emplace_back(folder);
        begin = end + 1;
    }
    return folders;
}

// The search of a command word along a PATH value, with find as the find
// buffer it leaves set.
std::optional<FoundProgram> findProgramAlong(std::string_view command, std::string_view path, uint8_t* find) {
    if (command.empty() || hasWildcard(command)) return std::nullopt;
    std::size_t cut = command.find_last_of(":\\");
    std::string_view name = cut == std::string_view::npos ? command : command.substr(cut + 1);
    if (name.empty()) return std::nullopt;
    bool extensionGiven = name.find('.') != std::string_view::npos;
    dosSetDta(find);
    for (const std::string& folder : searchFolders(path, command)) {
        for (std::size_t i = 0; i < (extensionGiven ? 1 : PROGRAM_EXTENSIONS.size()); ++i) {
            std::string candidate(name);
            if (!extensionGiven) candidate += PROGRAM_EXTENSIONS[i];
            if (!dosFindFirst(inFolder(folder, candidate), 0).ok()) continue;
            FoundEntry e = foundEntry(find);
            std::string found = absoluteDosPath(inFolder(folder, e.name));
            std::size_t dot = e.name.rfind('.');
            bool batch = dot != std::string::npos && e.name.substr(dot) == ".BAT";
            return FoundProgram{found, batch};
        }
    }
    return std::nullopt;
}


std::optional<FoundProgram> findProgram(InterpreterRun& run, std::string_view command) {
    return findProgramAlong(command, variable(run, "PATH"), run.find);
}

// ---------------------------------------------------------------- running

void reportExecFailure(uint16_t error) {
    switch (error) {
    case dosError::accessDenied: putLine(MSG_ACCESS_DENIED); break;
    case dosError::insufficientMemory: putLine(MSG_TOO_BIG); break;
    case dosError::invalidFormat: putLine(dosExecRefusedDamagedExe() ? MSG_EXE_ERROR : MSG_BAD_COMMAND); break;
    default: putLine(MSG_BAD_COMMAND); break;
    }
}

bool endsWithName(std::string_view path, std::string_view name) {
    return path.size() >= name.size() + 1 && sameText(path.substr(path.size() - name.size()), name) &&
           path[path.size() - name.size() - 1] == '\\';
}

// False, after the message, when the program could not be run.
bool runProgram(InterpreterRun& run, const std::string& path, std::string_view tail) {
    DosResult r = dosExec(path, tail.substr(0, kMaxTailChars));
    if (r.carry) {
        reportExecFailure(r.ax);
        return false;
    }
    run.lastCode = uint8_t(dosGetReturnCode() & 0xFF);
    // The menu left without queueing a launch: the session's shell has done
    // its work, and the session ends with the menu's code.
    if (run.sessionShell && endsWithName(path, MENU_PROGRAM) && !keyboardPeek(nullptr)) {
        run.exitRequested = true;
        run.exitCode = run.lastCode;
        run.batches.clear();
    }
    return true;
}

// ---------------------------------------------------------------- the built-in commands

struct BuiltinCommand {
    const char* name;
    BuiltinRoutine routine;
    bool keepsSpacing;   // the text after the name is taken as it stands (ECHO, PROMPT)
};

constexpr BuiltinCommand BUILTINS[] = {
    {"BREAK", breakCommand, false},        {"CALL", callCommand, false},          {"CD", changeDirectory, false},
    {"CHDIR", changeDirectory, false},     {"CLS", clearScreen, false},           {"COPY", copyCommand, false},
    {"CTTY", cttyCommand, false},          {"DATE", dateCommand, false},          {"DEL", deleteCommand, false},
    {"DIR", listDirectory, false},         {"ECHO", echoCommand, true},           {"ERASE", deleteCommand, false},
    {"EXIT", exitCommand, false},          {"FOR", forCommand, false},            {"GOTO", gotoCommand, false},
    {"IF", ifCommand, false},              {"LH", loadHighCommand, false},        {"LOADHIGH", loadHighCommand, false},
    {"MD", makeDirectory, false},          {"MKDIR", makeDirectory, false},       {"PATH", pathCommand, false},
    {"PAUSE", pauseCommand, false},        {"PROMPT", promptCommand, true},       {"RD", removeDirectory, false},
    {"REM", remark, false},                {"REN", renameCommand, false},         {"RENAME", renameCommand, false},
    {"RMDIR", removeDirectory, false},     {"SET", setCommand, false},            {"SHIFT", shiftCommand, false},
    {"TIME", timeCommand, false},          {"TRUENAME", trueNameCommand, false},  {"TYPE", typeFile, false},
    {"VER", versionCommand, false},        {"VERIFY", verifyCommand, false},      {"VOL", volumeCommand, false},
};

// A built-in command's name stands at the front of the word, followed by
// nothing or by a character no file name may hold there: "CD\", "CD..",
// "ECHO." name CD and ECHO.
const BuiltinCommand* builtinOf(std::string_view word, std::size_t* nameLength) {
    std::size_t letters = 0;
    while (letters < word.size() && upper(word[letters]) >= 'A' && upper(word[letters]) <= 'Z') ++letters;
    if (letters < word.size() && word[letters] != '\\' && word[letters] != '.') return nullptr;
    for (const BuiltinCommand& b : BUILTINS) {
        if (sameText(word.substr(0, letters), b.name)) {
            *nameLength = letters;
            return &b;
        }
    }
    return nullptr;
}

// The text of a line that is run: "@" and blanks before it taken off.
// Blanks after it stay: "ECHO x > F" writes "x " as on DOS.
std::string_view lineText(std::string_view line) {
    for (;;) {
        while (!line.empty() && isBlank(line.front())) line.remove_prefix(1);
        if (line.empty() || line.front() != '@') return line;
        line.remove_prefix(1);
    }
}

// What one command (its redirections taken out) is, worked out in the
// order the interpreter tries: nothing (a blank line, a label), a drive
// change, a built-in command, else a program's name and its tail.
struct CommandPlan {
    enum Kind : uint8_t { nothing, driveChange, builtin, external } kind = nothing;
    char drive = 0;                          // driveChange: the letter as typed
    const BuiltinCommand* command = nullptr; // builtin
    std::string_view arguments;              // builtin: as it takes them
    std::string_view word, rest;             // external: the name, and the tail from the character after it
};

CommandPlan planCommand(std::string_view line) {
    CommandPlan plan;
    line = lineText(line);
    if (line.empty() || line.front() == ':') return plan;
    std::size_t end = 0;
    while (end < line.size() && !isDelimiter(line[end])) ++end;
    plan.word = line.substr(0, end);
    plan.rest = line.substr(end);
    if (plan.word.size() == 2 && plan.word[1] == ':' && trimmed(plan.rest).empty()) {
        plan.kind = CommandPlan::driveChange;
        plan.drive = plan.word[0];
        return plan;
    }
    std::size_t nameLength = 0;
    if (const BuiltinCommand* b = builtinOf(plan.word, &nameLength)) {
        std::string_view args = line.substr(nameLength);
        plan.kind = CommandPlan::builtin;
        plan.command = b;
        plan.arguments = b->keepsSpacing ? args : trimmed(args);
        return plan;
    }
    plan.kind = CommandPlan::external;
    return plan;
}

void selectDrive(const InterpreterRun& run, char letter) {
    uint8_t drive = uint8_t(upper(letter) - 'A');
    dosSelectDisk(drive);
    if (dosGetCurrentDrive() != drive) putNotFound(run, MSG_INVALID_DRIVE, std::string(1, upper(letter)) + ":");
}

}  // namespace

// ---------------------------------------------------------------- running a line

namespace command {

void execute(InterpreterRun& run, std::string_view line) {
    line = lineText(line);
    if (line.empty() || line.front() == ':') return;
    // A remark's text is not looked at: "|" and ">" in it do nothing.
    CommandPlan plan = planCommand(line);
    if (plan.kind == CommandPlan::builtin && plan.command->routine == remark) return;
    runPipeline(run, splitPipeline(line));
}

void executeCommand(InterpreterRun& run, std::string_view line) {
    CommandPlan plan = planCommand(line);
    switch (plan.kind) {
    case CommandPlan::nothing: return;
    case CommandPlan::driveChange: {
        char letter = upper(plan.drive);
        if (letter >= 'A' && letter <= 'Z') selectDrive(run, letter);
        else putNotFound(run, MSG_INVALID_DRIVE, std::string(1, plan.drive) + ":");
        return;
    }
    case CommandPlan::builtin: plan.command->routine(run, plan.arguments); return;
    case CommandPlan::external: runCommandWord(run, plan.word, plan.rest, false); return;
    }
}

void runCommandWord(InterpreterRun& run, std::string_view word, std::string_view tail, bool called) {
    std::optional<FoundProgram> found = findProgram(run, word);
    if (!found) {
        putNotFound(run, MSG_BAD_COMMAND, word);
        return;
    }
    if (found->batch) startBatch(run, found->path, word, tail, called);
    else runProgram(run, found->path, tail);
}

}  // namespace command

namespace {

// ---------------------------------------------------------------- the run

// Ctrl-C while the interpreter itself runs abandons its command (the line's
// caller catches CommandBroken); a program it started and that kept this
// handler is ended, as DOS's own interpreter ends it, and a batch file
// that ran it asks whether to go on.
void onBreak(CpuRegisters&) {
    auto* innermost = static_cast<InterpreterRun*>(nativeRecord(NativeRecord::interpreter));
    if (innermost && dosGetPsp() == innermost->psp) throw CommandBroken{};
    if (innermost) innermost->breakPressed = true;
    dosTerminate(0);
}

// The run is the machine's innermost interpreter while it lasts, however it ends.
struct ActiveRun {
    void* previous;
    explicit ActiveRun(InterpreterRun& run) : previous(nativeRecord(NativeRecord::interpreter)) {
        setNativeRecord(NativeRecord::interpreter, &run);
    }
    ~ActiveRun() { setNativeRecord(NativeRecord::interpreter, previous); }
    ActiveRun(const ActiveRun&) = delete;
    ActiveRun& operator=(const ActiveRun&) = delete;
};

// The session's interpreter starts where the menu runs, which is where the
// installation keeps ZB.BAT; that folder goes on PATH, as an installation's
// start-up file would put it there, so "ZB" is found from whatever drive
// and folder a launched program leaves current.
void putHomeOnPath(InterpreterRun& run, const std::string& home) {
    std::string path = variable(run, "PATH");
    std::string_view rest = path;
    while (!rest.empty()) {
        std::size_t end = rest.find(';');
        std::string_view folder = trimmed(rest.substr(0, end));
        // "C:\ZB\" and "C:\ZB" are one folder; "C:\" keeps its backslash.
        if (folder.size() > 3 && folder.back() == '\\') folder.remove_suffix(1);
        if (sameText(folder, home)) return;
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    }
    setVariable(run, "PATH", path.empty() ? home : path + ";" + home);
}

// A line of the interpreter's own (the prompt's, /C's): a Ctrl-C abandons it.
void executeGuarded(InterpreterRun& run, std::string_view line) {
    dosCommandLineBegins("", line);
    try {
        execute(run, line);
    } catch (const CommandBroken&) {
        run.breakPressed = true;
    }
    answerBreak(run);
}

void runBatchesToTheirEnd(InterpreterRun& run) {
    while (!run.exitRequested && !run.batches.empty()) runBatchLine(run);
}

// The switch in the tail and the text after it: /C runs one command and
// ends, /K runs one and stays, /ZB runs the session's first program.
struct Switches {
    bool once = false;
    bool keep = false;
    bool session = false;
    std::string_view command;
};

Switches readSwitches(std::string_view tail) {
    Switches s;
    std::string_view t = trimmed(tail);
    if (t.size() > SESSION_SWITCH.size() && sameText(t.substr(0, SESSION_SWITCH.size()), SESSION_SWITCH) &&
        isBlank(t[SESSION_SWITCH.size()])) {
        s.session = true;
        s.command = trimmed(t.substr(SESSION_SWITCH.size()));
    } else if (t.size() >= 2 && t[0] == '/' && (upper(t[1]) == 'C' || upper(t[1]) == 'K')) {
        s.once = upper(t[1]) == 'C';
        s.keep = !s.once;
        s.command = trimmed(t.substr(2));
    }
    return s;
}

void promptLoop(InterpreterRun& run) {
    while (!run.exitRequested) {
        if (!run.batches.empty()) {
            runBatchLine(run);
            continue;
        }
        // A program's Ctrl-C at the prompt has been answered by its end.
        run.breakPressed = false;
        std::string line;
        try {
            if (run.echoOn) {
                put("\r\n");
                put(promptText(run));
            }
            line = readLine();
        } catch (const CommandBroken&) {
            continue;
        }
        executeGuarded(run, line);
    }
}

// The session's first program, as the header describes: run it, and after
// a launch by the menu go on as at the prompt.
int runSession(InterpreterRun& run, std::string_view command) {
    std::string home = absoluteDosPath("");
    // Redirections and pipes are the line's, as typed at the prompt: the
    // program gets the rest of its part as its tail, and the session ends
    // with the last part's code.
    std::vector<std::string> parts = splitPipeline(command);
    Redirections redirected;
    std::string first = takeRedirections(parts.front(), redirected);
    bool plain = parts.size() == 1 && !redirected.bad && redirected.input.empty() && redirected.output.empty();
    std::string_view line = plain ? command : trimmed(first);
    std::size_t end = 0;
    while (end < line.size() && !isDelimiter(line[end])) ++end;
    std::string_view word = line.substr(0, end), rest = line.substr(end);
    std::optional<FoundProgram> found = findProgram(run, word);
    if (!found) {
        putLine(MSG_BAD_COMMAND);
        return SESSION_START_FAILED;
    }
    if (!plain) {
        runPipeline(run, parts);
        runBatchesToTheirEnd(run);
        return run.exitRequested ? run.exitCode : run.lastCode;
    }
    if (found->batch) {
        startBatch(run, found->path, word, rest, false);
        runBatchesToTheirEnd(run);
        return run.exitRequested ? run.exitCode : run.lastCode;
    }
    if (!runProgram(run, found->path, rest)) return SESSION_START_FAILED;
    bool launched = endsWithName(found->path, MENU_PROGRAM) && keyboardPeek(nullptr);
    if (!launched) return run.lastCode;
    run.sessionShell = true;
    putHomeOnPath(run, home);
    promptLoop(run);
    return run.exitCode;
}

}  // namespace

int commandMain(std::string_view commandTail) {
    InterpreterRun run;
    run.psp = dosGetPsp();
    run.batches.reserve(kMaxBatchDepth);
    ActiveRun active(run);
    dosResizeBlock(run.psp, kResidentParagraphs);
    dosSetDta(run.find);
    dosSetVector(0x23, nativeVector(onBreak));

    // Each line catches its own Ctrl-C; this catches one that comes
    // between lines, which ends the interpreter as a break ends a program.
    try {
        Switches s = readSwitches(commandTail);
        if (s.session) return runSession(run, s.command);
        if (s.once) {
            executeGuarded(run, s.command);
            runBatchesToTheirEnd(run);
            return run.exitRequested ? run.exitCode : run.lastCode;
        }
        if (s.keep) executeGuarded(run, s.command);
        else if (trimmed(commandTail).empty()) putLine(BANNER);
        promptLoop(run);
        return run.exitCode;
    } catch (const CommandBroken&) {
        return run.lastCode;
    }
}

CommandLookup lookUpCommand(std::string_view line, std::string_view path) {
    CommandLookup out;
    // The same steps and order as execute, with nothing carried out: the
    // first command of a pipeline, its redirections taken out.
    line = lineText(line);
    std::vector<std::string> parts = splitPipeline(line);
    Redirections ignored;
    std::string command = takeRedirections(parts.front(), ignored);
    CommandPlan plan = planCommand(command);
    switch (plan.kind) {
    case CommandPlan::nothing: return out;
    case CommandPlan::driveChange:
        out.kind = CommandLookup::driveChange;
        out.name = std::string(1, upper(plan.drive)) + ":";
        return out;
    case CommandPlan::builtin:
        out.kind = CommandLookup::builtin;
        out.name = plan.command->name;
        out.arguments = plan.arguments;
        return out;
    case CommandPlan::external: break;
    }
    uint8_t find[findBuffer::size] = {};
    uint8_t* previousDta = dosGetDta();
    std::optional<FoundProgram> found = findProgramAlong(plan.word, path, find);
    dosSetDta(previousDta);
    out.arguments = plan.rest;
    if (!found) {
        out.kind = CommandLookup::notFound;
        out.name = plan.word;
        return out;
    }
    out.kind = found->batch ? CommandLookup::batchFile : CommandLookup::program;
    out.name = found->path;
    return out;
}

void registerCommandInterpreter() { registerNativeProgram("COMMAND.COM", commandMain, kImageParagraphs); }
