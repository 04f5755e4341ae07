// A command line before its command runs: a batch line's %-expansion, the
// redirections ">", ">>" and "<" taken out of the text, standard input and
// output pointed at their files through handles 0 and 1 (so the programs
// run inherit them), and pipes run part by part through temporary files.
// Depends on the DOS services; allocates the parts of a line and the names
// of its temporary files.
#include "command/interpreter_internal.h"

namespace command {

constexpr char MSG_PIPE_FILE[] = "Intermediate file error during pipe";

// ---------------------------------------------------------------- expansion

std::string expandBatchLine(const InterpreterRun& run, const BatchFrame& f, std::string_view raw) {
    std::string out;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        char c = raw[i];
        if (c != '%' || i + 1 >= raw.size()) {
            out.push_back(c);
            continue;
        }
        char next = raw[i + 1];
        if (next == '%') {
            out.push_back('%');
            ++i;
        } else if (next >= '0' && next <= '9') {
            std::size_t n = f.shifted + std::size_t(next - '0');
            if (n < f.parameters.size()) out += f.parameters[n];
            ++i;
        } else {
            std::size_t close = raw.find('%', i + 1);
            if (close == std::string_view::npos) {
                out.push_back(c);
                continue;
            }
            out += variable(run, raw.substr(i + 1, close - i - 1));
            i = close;
        }
    }
    return out;
}

// ---------------------------------------------------------------- redirection

namespace {

bool endsName(char c) { return isBlank(c) || c == '<' || c == '>' || c == '|'; }

bool isDeviceHandle(uint16_t handle) {
    constexpr uint16_t DEVICE = 0x0080;
    DosResult info = dosGetDeviceInfo(handle);
    return info.ok() && (info.ax & DEVICE);
}

// ">>" goes on after the file's end, over a Ctrl-Z that ends it as text,
// so what is added is not hidden behind the old end mark.
DosResult openForAppending(const std::string& name) {
    DosResult h = dosOpen(name, 2);
    if (!h.ok()) return h.ax == dosError::fileNotFound ? dosCreate(name, 0) : h;
    if (isDeviceHandle(h.ax)) return h;
    DosResult end = dosSeek(h.ax, 2, 0);
    if (end.ok() && (end.ax | end.dx)) {
        uint8_t last = 0;
        dosSeek(h.ax, 2, -1);
        if (!dosRead(h.ax, &last, 1).ok() || last != END_OF_TEXT) dosSeek(h.ax, 2, 0);
        else dosSeek(h.ax, 2, -1);
    }
    return h;
}

}  // namespace

std::string takeRedirections(std::string_view segment, Redirections& r) {
    std::string text;
    std::size_t i = 0;
    while (i < segment.size()) {
        char c = segment[i];
        if (c != '<' && c != '>') {
            text.push_back(c);
            ++i;
            continue;
        }
        bool append = c == '>' && i + 1 < segment.size() && segment[i + 1] == '>';
        i += append ? 2 : 1;
        while (i < segment.size() && isBlank(segment[i])) ++i;
        std::size_t start = i;
        while (i < segment.size() && !endsName(segment[i])) ++i;
        std::string name(segment.substr(start, i - start));
        if (name.empty()) r.bad = true;
        if (c == '<') {
            r.input = name;
        } else {
            r.output = name;
            r.append = append;
        }
    }
    return text;
}

std::vector<std::string> splitPipeline(std::string_view line) {
    std::vector<std::string> parts;
    std::size_t begin = 0;
    for (;;) {
        std::size_t bar = line.find('|', begin);
        parts.emplace_back(line.substr(begin, bar == std::string_view::npos ? std::string_view::npos : bar - begin));
        if (bar == std::string_view::npos) return parts;
        begin = bar + 1;
    }
}

StandardHandles::~StandardHandles() {
    if (savedOutput_ >= 0) {
        dosForceDuplicate(uint16_t(savedOutput_), 1);
        dosClose(uint16_t(savedOutput_));
    }
    if (savedInput_ >= 0) {
        dosForceDuplicate(uint16_t(savedInput_), 0);
        dosClose(uint16_t(savedInput_));
    }
}

bool StandardHandles::redirectInput(std::string_view name) {
    DosResult h = dosOpen(name, 0);
    if (!h.ok()) {
        putLine(MSG_FILE_NOT_FOUND);
        return false;
    }
    if (savedInput_ < 0) {
        DosResult saved = dosDuplicateHandle(0);
        if (!saved.ok()) {
            dosClose(h.ax);
            putLine(MSG_FILE_NOT_FOUND);
            return false;
        }
        savedInput_ = saved.ax;
    }
    dosForceDuplicate(h.ax, 0);
    dosClose(h.ax);
    return true;
}

bool StandardHandles::redirectOutput(std::string_view name, bool append) {
    DosResult h = append ? openForAppending(std::string(name)) : dosCreate(name, 0);
    if (!h.ok()) {
        putLine(MSG_FILE_CREATION);
        return false;
    }
    if (savedOutput_ < 0) {
        DosResult saved = dosDuplicateHandle(1);
        if (!saved.ok()) {
            dosClose(h.ax);
            putLine(MSG_FILE_CREATION);
            return false;
        }
        savedOutput_ = saved.ax;
    }
    dosForceDuplicate(h.ax, 1);
    dosClose(h.ax);
    return true;
}

// ---------------------------------------------------------------- pipes

namespace {

// The temporary files of one pipeline, removed however it ends.
class PipeFiles {
public:
    PipeFiles() = default;
    ~PipeFiles() {
        for (const std::string& name : names_) dosDelete(name);
    }
    PipeFiles(const PipeFiles&) = delete;
    PipeFiles& operator=(const PipeFiles&) = delete;
    // A new empty file in the folder (empty: the current one); empty when
    // none can be made.
    std::string make(const std::string& folder) {
        std::string path = folder;
        DosResult h = dosCreateTempFile(path, 0);
        if (!h.ok()) return {};
        dosClose(h.ax);
        names_.push_back(path);
        return path;
    }
    void remove(const std::string& name) {
        std::erase(names_, name);
        dosDelete(name);
    }

private:
    std::vector<std::string> names_;
};

std::string tempFolder(InterpreterRun& run) {
    std::string temp = variable(run, "TEMP");
    if (!temp.empty() && namesFolder(run, temp)) return temp;
    return {};
}

// One part of a line with its redirections; the pipe's files come first, so
// a part's own redirection wins over them, as on DOS.
void runRedirected(InterpreterRun& run, std::string_view part, const std::string& pipeInput,
                   const std::string& pipeOutput) {
    Redirections r;
    std::string command = takeRedirections(part, r);
    if (r.bad) {
        putLine(MSG_SYNTAX);
        return;
    }
    StandardHandles handles;
    if (!pipeInput.empty() && !handles.redirectInput(pipeInput)) return;
    if (!r.input.empty() && !handles.redirectInput(r.input)) return;
    if (!pipeOutput.empty() && !handles.redirectOutput(pipeOutput, false)) return;
    if (!r.output.empty() && !handles.redirectOutput(r.output, r.append)) return;
    executeCommand(run, command);
}

}  // namespace

void runPipeline(InterpreterRun& run, const std::vector<std::string>& parts) {
    if (parts.size() > 1) {
        for (const std::string& part : parts) {
            if (trimmed(part).empty()) {
                putLine(MSG_SYNTAX);
                return;
            }
        }
    }
    PipeFiles files;
    std::string folder = parts.size() > 1 ? tempFolder(run) : std::string();
    std::string previous;
    for (std::size_t i = 0; i < parts.size() && !run.exitRequested; ++i) {
        std::string next;
        if (i + 1 < parts.size()) {
            next = files.make(folder);
            if (next.empty()) {
                putLine(MSG_PIPE_FILE);
                return;
            }
        }
        runRedirected(run, parts[i], previous, next);
        if (!previous.empty()) files.remove(previous);
        previous = next;
    }
}

}  // namespace command
