// Batch files and the commands that steer them: the open files' frames
// (CALL nests them, a batch file named without CALL takes the place of the
// one that named it), each line read afresh from its file, echoed and run;
// GOTO and its labels, SHIFT, FOR over a set with wildcards, IF, ECHO,
// PAUSE, REM, and the question after a Ctrl-C. Depends on the DOS and
// firmware services; allocates the frames and the line being worked on.
#include <algorithm>

#include "command/interpreter_internal.h"
#include "platform/pc_firmware.h"

namespace command {

namespace {

constexpr char MSG_BATCH_MISSING[] = "Batch file missing";
constexpr char MSG_NESTING[] = "Batch files nested too deeply";
constexpr char MSG_LABEL_NOT_FOUND[] = "Label not found";
constexpr char MSG_FOR_NESTED[] = "FOR cannot be nested";
constexpr char MSG_TERMINATE[] = "Terminate batch job (Y/N)? ";

BatchFrame newBatchFrame(const std::string& path, std::string_view given, std::string_view tail) {
    BatchFrame f;
    f.path = path;
    f.parameters.emplace_back(given);
    std::size_t i = 0;
    while (i < tail.size()) {
        while (i < tail.size() && isSeparator(tail[i])) ++i;
        std::size_t start = i;
        while (i < tail.size() && !isSeparator(tail[i])) ++i;
        if (i > start) f.parameters.emplace_back(tail.substr(start, i - start));
    }
    return f;
}

enum class BatchRead : uint8_t { line, end, missing };

// Opens the batch file afresh for each line, as DOS does, so the file is
// not held open while the programs it starts run.
BatchRead readBatchLine(BatchFrame& f, std::string& line) {
    line.clear();
    DosResult h = dosOpen(f.path, 0);
    if (!h.ok()) return BatchRead::missing;
    uint16_t handle = h.ax;
    BatchRead result = BatchRead::end;
    if (!f.atEnd && dosSeek(handle, 0, int32_t(f.offset)).ok()) {
        uint8_t chunk[kBatchReadChunk];
        bool done = false;
        while (!done) {
            DosResult r = dosRead(handle, chunk, sizeof chunk);
            if (!r.ok() || r.ax == 0) break;
            for (uint16_t i = 0; i < r.ax && !done; ++i) {
                uint8_t c = chunk[i];
                if (c == END_OF_TEXT) {
                    // Nothing after it is ever read.
                    done = true;
                    f.atEnd = true;
                    break;
                }
                ++f.offset;
                result = BatchRead::line;
                if (c == '\n') done = true;
                else if (c != '\r' && line.size() < kMaxLineChars) line.push_back(char(c));
            }
        }
    }
    dosClose(handle);
    return result;
}

// A label's name as GOTO compares it: up to a delimiter, its first eight
// characters, case aside.
std::string labelName(std::string_view text) {
    std::size_t end = 0;
    while (end < text.size() && !isDelimiter(text[end])) ++end;
    return upperCase(text.substr(0, std::min(end, kLabelChars)));
}

void popBatch(InterpreterRun& run) {
    run.batches.pop_back();
    if (run.batches.empty()) run.echoOn = run.echoBeforeBatch;
}

// A command echoed as a batch line is, with the prompt before it.
void echoAsTyped(InterpreterRun& run, std::string_view text) {
    put("\r\n");
    put(promptText(run));
    putLine(text);
}

}  // namespace

// ---------------------------------------------------------------- frames

void startBatch(InterpreterRun& run, const std::string& path, std::string_view given, std::string_view tail,
                bool called) {
    if (run.batches.empty()) {
        run.echoBeforeBatch = run.echoOn;
        dosBatchBegins(path);
    }
    if (called || run.batches.empty()) {
        if (run.batches.size() >= kMaxBatchDepth) {
            putLine(MSG_NESTING);
            return;
        }
        run.batches.push_back(newBatchFrame(path, given, tail));
    } else {
        run.batches.back() = newBatchFrame(path, given, tail);
    }
}

void endAllBatches(InterpreterRun& run) {
    run.batches.clear();
    run.echoOn = run.echoBeforeBatch;
}

void answerBreak(InterpreterRun& run) {
    if (!run.breakPressed) return;
    run.breakPressed = false;
    if (run.batches.empty()) return;
    // Written and read past DOS's look for Ctrl-C: another Ctrl-C here is
    // no answer, and must not break into the question itself.
    dosWrite(1, MSG_TERMINATE, uint16_t(sizeof MSG_TERMINATE - 1));
    for (;;) {
        char c = upper(char(keyboardRead() & 0xFF));
        if (c != 'Y' && c != 'N') continue;
        const char answer[] = {c, '\r', '\n'};
        dosWrite(1, answer, sizeof answer);
        if (c == 'Y') endAllBatches(run);
        return;
    }
}

void runBatchLine(InterpreterRun& run) {
    BatchFrame& f = run.batches.back();
    std::string raw;
    switch (readBatchLine(f, raw)) {
    case BatchRead::missing:
        putLine(MSG_BATCH_MISSING);
        endAllBatches(run);
        return;
    case BatchRead::end: popBatch(run); return;
    case BatchRead::line: break;
    }
    // Before the expansion: the menu's launch handed off the line as it wrote it.
    dosCommandLineBegins(f.path, raw);
    std::string line = expandBatchLine(run, f, raw);
    std::string_view text = line;
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    if (text.empty() || text.front() == ':') return;   // blank lines and labels
    try {
        if (run.echoOn && text.front() != '@') echoAsTyped(run, text);
        execute(run, text);
    } catch (const CommandBroken&) {
        run.breakPressed = true;
    }
    answerBreak(run);
}

// ---------------------------------------------------------------- the commands

void callCommand(InterpreterRun& run, std::string_view args) {
    args = trimmed(args);
    std::size_t end = 0;
    while (end < args.size() && !isDelimiter(args[end])) ++end;
    if (end == 0) return;
    runCommandWord(run, args.substr(0, end), args.substr(end), true);
}

void echoCommand(InterpreterRun& run, std::string_view args) {
    if (trimmed(args).empty()) {
        putLine(run.echoOn ? "ECHO is on" : "ECHO is off");
        return;
    }
    // One separator after ECHO belongs to the command; "ECHO." writes an
    // empty line.
    std::string_view text = args.substr(1);
    if (sameText(trimmed(text), "ON") && args.front() != '.') run.echoOn = true;
    else if (sameText(trimmed(text), "OFF") && args.front() != '.') run.echoOn = false;
    else putLine(text);
}

// FOR %V IN (set) DO command: in a batch file the variable is written %%V,
// which the line's expansion has made %V by now.
void forCommand(InterpreterRun& run, std::string_view args) {
    std::string_view rest = trimmed(args);
    std::string_view name = takeWord(rest);
    rest = trimmed(rest);
    bool inWord = rest.size() >= 2 && sameText(rest.substr(0, 2), "IN") && (rest.size() == 2 || rest[2] == '(' ||
                                                                                isBlank(rest[2]));
    if (name.size() != 2 || name[0] != '%' || !inWord) {
        putLine(MSG_SYNTAX);
        return;
    }
    rest = trimmed(rest.substr(2));
    std::size_t close = rest.find(')');
    if (rest.empty() || rest.front() != '(' || close == std::string_view::npos) {
        putLine(MSG_SYNTAX);
        return;
    }
    std::string_view set = rest.substr(1, close - 1);
    rest = trimmed(rest.substr(close + 1));
    if (rest.size() < 3 || !sameText(rest.substr(0, 2), "DO") || !isBlank(rest[2])) {
        putLine(MSG_SYNTAX);
        return;
    }
    std::string_view command = trimmed(rest.substr(2));
    if (run.inFor) {
        putLine(MSG_FOR_NESTED);
        return;
    }

    // A wildcard stands for the names of the files it finds, without the
    // folder it was given with, as DOS's FOR gives them.
    std::vector<std::string> values;
    for (std::size_t i = 0; i < set.size();) {
        while (i < set.size() && isSeparator(set[i])) ++i;
        std::size_t start = i;
        while (i < set.size() && !isSeparator(set[i])) ++i;
        std::string_view item = set.substr(start, i - start);
        if (item.empty()) continue;
        if (!hasWildcard(item)) {
            values.emplace_back(item);
            continue;
        }
        for (const FoundEntry& e : findAll(run, item, 0)) values.push_back(e.name);
    }

    struct InFor {
        bool& flag;
        explicit InFor(bool& f) : flag(f) { flag = true; }
        ~InFor() { flag = false; }
    } inFor(run.inFor);
    for (const std::string& value : values) {
        if (run.exitRequested) break;
        std::string line;
        for (std::size_t i = 0; i < command.size(); ++i) {
            if (command.compare(i, 2, name) == 0) {
                line += value;
                ++i;
            } else {
                line.push_back(command[i]);
            }
        }
        std::string_view text = line;
        while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
        if (run.echoOn && !text.empty() && text.front() != '@') echoAsTyped(run, text);
        std::size_t depth = run.batches.size();
        executeCommand(run, text);
        // A batch file CALLed for this value runs to its end before the
        // next value, as DOS runs it; its own FOR is no nested one.
        run.inFor = false;
        while (!run.exitRequested && run.batches.size() > depth) runBatchLine(run);
        run.inFor = true;
        if (run.batches.size() < depth) break;   // its Ctrl-C ended every batch file
    }
}

void gotoCommand(InterpreterRun& run, std::string_view args) {
    if (run.batches.empty()) return;   // at the prompt there is nowhere to go
    std::string_view target = trimmed(args);
    if (!target.empty() && target.front() == ':') target.remove_prefix(1);
    std::string wanted = labelName(target);
    BatchFrame& f = run.batches.back();
    BatchFrame scan = f;
    scan.offset = 0;
    scan.atEnd = false;
    std::string line;
    while (!wanted.empty() && readBatchLine(scan, line) == BatchRead::line) {
        std::string_view text = trimmed(line);
        if (text.empty() || text.front() != ':') continue;
        if (labelName(text.substr(1)) != wanted) continue;
        f.offset = scan.offset;
        f.atEnd = false;
        return;
    }
    // The batch file ends here; one that CALLed it goes on.
    putLine(MSG_LABEL_NOT_FOUND);
    popBatch(run);
}

// IF [NOT] ERRORLEVEL n, IF [NOT] EXIST file, IF [NOT] a==b, then a command.
void ifCommand(InterpreterRun& run, std::string_view args) {
    std::string_view rest = args;
    std::string_view word = takeWord(rest);
    bool negate = sameText(word, "NOT");
    if (negate) word = takeWord(rest);
    bool holds = false;
    if (sameText(word, "ERRORLEVEL")) {
        std::string_view number = takeWord(rest);
        if (number.empty() || number.find_first_not_of("0123456789") != std::string_view::npos) {
            putLine(MSG_SYNTAX);
            return;
        }
        int level = 0;
        for (char d : number) level = std::min(level * 10 + (d - '0'), 256);   // past 255 no code reaches it
        holds = run.lastCode >= level;
    } else if (sameText(word, "EXIST")) {
        std::string_view file = takeWord(rest);
        dosSetDta(run.find);
        holds = !file.empty() && dosFindFirst(std::string(file), 0).ok();
    } else {
        // a==b, or with blanks around the "==".
        std::string_view left = word, right;
        std::size_t eq = word.find("==");
        if (eq != std::string_view::npos) {
            left = word.substr(0, eq);
            right = word.substr(eq + 2);
            if (right.empty()) right = takeWord(rest);
        } else {
            std::string_view after = trimmed(rest);
            if (after.substr(0, 2) != "==") {
                putLine(MSG_SYNTAX);
                return;
            }
            rest = after.substr(2);
            right = takeWord(rest);
        }
        if (left.empty() && right.empty()) {
            putLine(MSG_SYNTAX);
            return;
        }
        holds = left == right;
    }
    if (trimmed(rest).empty()) {
        putLine(MSG_SYNTAX);
        return;
    }
    if (holds != negate) executeCommand(run, trimmed(rest));
}

void pauseCommand(InterpreterRun&, std::string_view) {
    put(MSG_PAUSE);
    waitForKey();
    put("\r\n");
}

void remark(InterpreterRun&, std::string_view) {}

void shiftCommand(InterpreterRun& run, std::string_view) {
    if (run.batches.empty()) return;
    BatchFrame& f = run.batches.back();
    if (f.shifted < f.parameters.size()) ++f.shifted;
}

}  // namespace command
