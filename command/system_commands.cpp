// The interpreter's commands on the session rather than on files: the
// environment (SET, PATH), the prompt (PROMPT and its $ codes), the DOS
// clock (DATE, TIME: shown, and set for the session through the DOS
// services), the version (VER), CLS and EXIT. Depends on the DOS and
// firmware services; allocates nothing beyond its strings.
#include <cstdio>

#include "command/interpreter_internal.h"
#include "platform/pc_firmware.h"

namespace command {

namespace {

constexpr char MSG_NO_PATH[] = "No Path";
constexpr char MSG_INVALID_DATE[] = "Invalid date";
constexpr char MSG_INVALID_TIME[] = "Invalid time";
constexpr char PRODUCT_NAME[] = "Z.B. virtual PC DOS";
constexpr char DEFAULT_PROMPT[] = "$P$G";   // the drive and folder, then ">"

constexpr const char* WEEKDAYS[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
static_assert(sizeof WEEKDAYS / sizeof WEEKDAYS[0] == 7);

// Two-digit years: 80..99 are the 1900s, the rest the 2000s, as DOS's
// calendar runs from 1980.
constexpr int kCenturyPivot = 80;

std::string versionText() {
    DosVersion v = dosGetVersion();
    char text[48];
    std::snprintf(text, sizeof text, "%s Version %d.%02d", PRODUCT_NAME, v.major, v.minor);
    return text;
}

std::string dateText(const DosDate& d) {
    char text[24];
    std::snprintf(text, sizeof text, "%s %02d-%02d-%04d", WEEKDAYS[d.weekday % 7], d.month, d.day, d.year);
    return text;
}

// The prompt's $T: the 24-hour clock.
std::string clockText(const DosTime& t) {
    char text[16];
    std::snprintf(text, sizeof text, "%2d:%02d:%02d.%02d", t.hour, t.minute, t.second, t.hundredths);
    return text;
}

// TIME's: the 12-hour clock with "a" or "p".
std::string timeText(const DosTime& t) {
    int hour = t.hour % 12 == 0 ? 12 : t.hour % 12;
    char text[16];
    std::snprintf(text, sizeof text, "%2d:%02d:%02d.%02d%c", hour, t.minute, t.second, t.hundredths,
                  t.hour < 12 ? 'a' : 'p');
    return text;
}

// The numbers of a date or time as typed, split at the separators given;
// false when anything else stands between them.
bool numbersOf(std::string_view text, std::string_view separators, std::vector<int>& out) {
    out.clear();
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t start = i;
        int value = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - start < 4) value = value * 10 + (text[i++] - '0');
        if (i == start) return false;
        out.push_back(value);
        if (i == text.size()) break;
        if (separators.find(text[i]) == std::string_view::npos) return false;
        if (++i == text.size()) return false;
    }
    return !out.empty();
}

bool setDateFrom(std::string_view text) {
    std::vector<int> n;
    if (!numbersOf(trimmed(text), "-/.", n) || n.size() != 3) return false;
    int year = n[2] < 100 ? n[2] + (n[2] < kCenturyPivot ? 2000 : 1900) : n[2];
    if (n[0] > 12 || n[1] > 31) return false;
    return dosSetDate(uint16_t(year), uint8_t(n[0]), uint8_t(n[1]));
}

// hh[:mm[:ss[.cc]]] and an "a" or "p" (or "am", "pm") for the 12-hour clock.
bool setTimeFrom(std::string_view text) {
    text = trimmed(text);
    int half = 0;   // 0 the 24-hour clock, 1 a.m., 2 p.m.
    if (text.size() >= 2 && upper(text.back()) == 'M' && (upper(text[text.size() - 2]) == 'A' ||
                                                           upper(text[text.size() - 2]) == 'P'))
        text.remove_suffix(1);
    if (!text.empty() && (upper(text.back()) == 'A' || upper(text.back()) == 'P')) {
        half = upper(text.back()) == 'A' ? 1 : 2;
        text = trimmed(text.substr(0, text.size() - 1));
    }
    std::vector<int> n;
    if (!numbersOf(text, ":.", n) || n.size() > 4) return false;
    n.resize(4, 0);
    int hour = n[0];
    if (half) {
        if (hour < 1 || hour > 12) return false;
        hour = hour % 12 + (half == 2 ? 12 : 0);
    }
    if (hour > 23 || n[1] > 59 || n[2] > 59 || n[3] > 99) return false;
    return dosSetTime({uint8_t(hour), uint8_t(n[1]), uint8_t(n[2]), uint8_t(n[3])});
}

// DATE and TIME: the value given, or asked for until it is good; an empty
// answer keeps the clock as it is.
void setClock(std::string_view given, const char* ask, const char* invalid, bool (*set)(std::string_view)) {
    std::string text(trimmed(given));
    for (;;) {
        if (text.empty()) {
            put(ask);
            text = std::string(trimmed(readAnswer(kMaxLineChars)));
            if (text.empty()) return;
        }
        if (set(text)) return;
        putLine(invalid);
        text.clear();
    }
}

}  // namespace

std::string promptText(const InterpreterRun& run) {
    std::string format = variable(run, "PROMPT");
    if (format.empty()) format = DEFAULT_PROMPT;
    std::string out;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '$' || i + 1 >= format.size()) {
            out.push_back(format[i]);
            continue;
        }
        char drive = currentDriveLetter();
        switch (upper(format[++i])) {
        case 'P': out += std::string(1, drive) + ":\\" + currentDirOf(drive).value_or(""); break;
        case 'N': out.push_back(drive); break;
        case 'G': out.push_back('>'); break;
        case 'L': out.push_back('<'); break;
        case 'B': out.push_back('|'); break;
        case 'Q': out.push_back('='); break;
        case '$': out.push_back('$'); break;
        case 'T': out += clockText(dosGetTime()); break;
        case 'D': out += dateText(dosGetDate()); break;
        case 'V': out += versionText(); break;
        case 'E': out.push_back('\x1B'); break;
        case 'H': out += "\b \b"; break;   // takes the character before back off the screen
        case '_': out += "\r\n"; break;
        default: break;                    // a code DOS does not know shows nothing
        }
    }
    return out;
}

void clearScreen(InterpreterRun&, std::string_view) { videoSetMode(videoMode::text); }

void dateCommand(InterpreterRun&, std::string_view args) {
    if (trimmed(args).empty()) putLine("Current date is " + dateText(dosGetDate()));
    setClock(args, "Enter new date (mm-dd-yy): ", MSG_INVALID_DATE, setDateFrom);
}

void timeCommand(InterpreterRun&, std::string_view args) {
    if (trimmed(args).empty()) putLine("Current time is " + timeText(dosGetTime()));
    setClock(args, "Enter new time: ", MSG_INVALID_TIME, setTimeFrom);
}

void exitCommand(InterpreterRun& run, std::string_view) {
    run.exitRequested = true;
    run.exitCode = 0;
    run.batches.clear();
}

void pathCommand(InterpreterRun& run, std::string_view args) {
    args = trimmed(args);
    if (!args.empty() && args.front() == '=') args = trimmed(args.substr(1));
    if (args.empty()) {
        std::string path = variable(run, "PATH");
        putLine(path.empty() ? std::string(MSG_NO_PATH) : "PATH=" + path);
        return;
    }
    std::string value = args == ";" ? std::string() : upperCase(args);
    if (!setVariable(run, "PATH", value)) putLine(MSG_ENVIRONMENT_FULL);
}

// The text is kept as typed, blanks at its end included; none at all goes
// back to the drive and folder with ">".
void promptCommand(InterpreterRun& run, std::string_view args) {
    while (!args.empty() && (isBlank(args.front()) || args.front() == '=')) args.remove_prefix(1);
    if (!setVariable(run, "PROMPT", args)) putLine(MSG_ENVIRONMENT_FULL);
}

void setCommand(InterpreterRun& run, std::string_view args) {
    args = trimmed(args);
    if (args.empty()) {
        for (const std::string& e : readEnvironment(run)) putLine(e);
        return;
    }
    std::size_t eq = args.find('=');
    // Blanks before the "=" are part of the name, as DOS keeps them:
    // "SET A = B" sets "A " to " B".
    std::string name = eq == std::string_view::npos ? std::string() : upperCase(args.substr(0, eq));
    if (name.empty()) {
        putLine(MSG_SYNTAX);
        return;
    }
    if (!setVariable(run, name, args.substr(eq + 1))) putLine(MSG_ENVIRONMENT_FULL);
}

// ---------------------------------------------------------------- BREAK, VERIFY, CTTY, LOADHIGH

namespace {

constexpr char MSG_ON_OR_OFF[] = "Must specify ON or OFF";
constexpr char MSG_INVALID_DEVICE[] = "Invalid device";
constexpr uint16_t DEVICE_BIT = 0x0080;   // device information: a device, not a file
constexpr uint16_t kStandardHandles = 3;  // input, output, error

// BREAK and VERIFY: the flag shown, or set by ON or OFF.
void onOffFlag(std::string_view args, const char* name, bool (*get)(), void (*set)(bool)) {
    args = trimmed(args);
    if (args.empty()) putLine(std::string(name) + (get() ? " is on" : " is off"));
    else if (sameText(args, "ON")) set(true);
    else if (sameText(args, "OFF")) set(false);
    else putLine(MSG_ON_OR_OFF);
}

}  // namespace

void breakCommand(InterpreterRun&, std::string_view args) { onOffFlag(args, "BREAK", dosGetBreakFlag, dosSetBreakFlag); }

void verifyCommand(InterpreterRun&, std::string_view args) {
    onOffFlag(args, "VERIFY", dosGetVerifyFlag, dosSetVerifyFlag);
}

// CTTY: the standard handles all made the device's, which the programs run
// from now on inherit; a file is no console, so only a device is taken.
void cttyCommand(InterpreterRun&, std::string_view args) {
    Arguments a = splitArguments(args);
    if (a.words.empty()) {
        putLine(MSG_PARAMETER_MISSING);
        return;
    }
    DosResult h = dosOpen(a.words.front(), 2);
    if (!h.ok()) {
        putLine(MSG_INVALID_DEVICE);
        return;
    }
    DosResult info = dosGetDeviceInfo(h.ax);
    if (info.ok() && (info.ax & DEVICE_BIT)) {
        for (uint16_t target = 0; target < kStandardHandles; ++target) dosForceDuplicate(h.ax, target);
    } else {
        putLine(MSG_INVALID_DEVICE);
    }
    dosClose(h.ax);
}

// LOADHIGH: there is no upper memory, so the program runs where any runs;
// the region switches (/L:..., /S) are taken and change nothing.
void loadHighCommand(InterpreterRun& run, std::string_view args) {
    args = trimmed(args);
    while (!args.empty() && args.front() == '/') {
        std::size_t end = 1;
        while (end < args.size() && !isBlank(args[end])) ++end;
        args = trimmed(args.substr(end));
    }
    std::size_t end = 0;
    while (end < args.size() && !isDelimiter(args[end])) ++end;
    if (end == 0) {
        putLine(MSG_PARAMETER_MISSING);
        return;
    }
    runCommandWord(run, args.substr(0, end), args.substr(end), false);
}

void versionCommand(InterpreterRun&, std::string_view) {
    put("\r\n");
    putLine(versionText());
}

}  // namespace command
