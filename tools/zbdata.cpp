// zbdata: the menu data file ZBMENU.DAT for host tools. Turns the 12,816-byte
// image into readable JSON and back, byte for byte, and adds entries for a
// folder tree of programs (scan); zbcheck checks what the entries name.
// Depends on the MenuData layout, the CP437 tables, nlohmann-json and the
// scan's rules (tools/scan.h); runs on the host, outside the virtual PC.
// Allocates the one data set and the JSON text.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "data/menu_data.h"
#include "host/first_run.h"
#include "platform/cp437.h"
#include "tools/scan.h"
#include "tools/tool_files.h"

namespace {

using nlohmann::json;

constexpr int EXIT_PROBLEMS = 1;
constexpr int EXIT_BAD_USAGE = 2;
constexpr int kReservedEntryBytes = 28;
constexpr int kReservedSettingsBytes = 11;
// The readable form of 12,816 bytes: every byte escaped and every key
// written out stays well below this.
constexpr std::size_t kMaxJsonBytes = 1 << 20;

const char USAGE[] =
    "usage: zbdata to-json ZBMENU.DAT [OUT.json]   the data file as JSON (standard output without OUT)\n"
    "       zbdata from-json IN.json ZBMENU.DAT    a data file from JSON\n"
    "       zbdata scan DIR [--drive L:] [--into FILE]\n"
    "                                 entries for the programs (.COM, .EXE, .BAT) of the folder tree DIR,\n"
    "                                 the root of drive L: (default C:), one for each program folder, put\n"
    "                                 in the free places of FILE (default ZBMENU.DAT here; made new when\n"
    "                                 there is none); every other entry stays as it is\n"
    "       zbdata --help                          this text\n"
    "(zbcheck checks an installation's entries for missing icons and programs)\n";

MenuData readMenuData(const std::string& path) {
    std::string bytes = readWholeFile(path, kMenuDataBytes);
    if (bytes.size() != std::size_t(kMenuDataBytes))
        throw Failure{path + " holds " + std::to_string(bytes.size()) + " bytes; a menu data file has exactly " +
                      std::to_string(kMenuDataBytes)};
    MenuData data;
    std::memcpy(&data, bytes.data(), sizeof data);
    return data;
}

// ---------------------------------------------------------------- to JSON

struct FieldName {
    const char* key;
    std::array<uint8_t, kFieldBytes> MenuEntry::*field;
};

constexpr FieldName FIELDS[] = {
    {"title", &MenuEntry::Title}, {"icon", &MenuEntry::Icon}, {"drive", &MenuEntry::Drive},
    {"path", &MenuEntry::Path},   {"name", &MenuEntry::Name},
};

struct SettingName {
    const char* key;
    uint8_t MenuSettings::*value;
};

constexpr SettingName SETTINGS[] = {
    {"pauseOnReturn", &MenuSettings::pauseOnReturn}, {"dimMinutes", &MenuSettings::dimMinutes},
    {"audioDevice", &MenuSettings::audioDevice},     {"timbre", &MenuSettings::timbre},
    {"volume", &MenuSettings::volume},
};
constexpr char kReservedKey[] = "reserved";

// Control bytes stay control characters, which JSON escapes, so every byte
// of a field comes back unchanged.
std::string jsonText(std::string_view cp437) { return json(cp437ToUtf8(cp437, true)).dump(); }

bool reservedAllSpaces(const MenuEntry& e) {
    for (uint8_t b : e.reserved)
        if (b != ' ') return false;
    return true;
}

bool entryEmpty(const MenuEntry& e) {
    for (const FieldName& f : FIELDS)
        if (!fieldEmpty(e.*f.field)) return false;
    return reservedAllSpaces(e);
}

// One entry a line, so that a page reads as a list of 25.
std::string entryJson(const MenuEntry& e) {
    if (entryEmpty(e)) return "{}";
    std::string out = "{";
    for (const FieldName& f : FIELDS) {
        if (out.size() > 1) out += ", ";
        out += "\"" + std::string(f.key) + "\": " + jsonText(fieldText(e.*f.field));
    }
    if (!reservedAllSpaces(e))
        out += std::string(", \"") + kReservedKey + "\": " +
               jsonText({reinterpret_cast<const char*>(e.reserved.data()), e.reserved.size()});
    return out + "}";
}

std::string menuDataJson(const MenuData& data) {
    std::ostringstream out;
    out << "{\n  \"settings\": {\n";
    for (const SettingName& s : SETTINGS) out << "    \"" << s.key << "\": " << int(data.settings.*s.value) << ",\n";
    out << "    \"" << kReservedKey << "\": [";
    for (int i = 0; i < kReservedSettingsBytes; ++i) out << (i ? ", " : "") << int(data.settings.reserved[i]);
    out << "]\n  },\n  \"pages\": [\n";
    for (int p = 1; p <= kPages; ++p) {
        out << "    [\n";
        for (int e = 1; e <= kEntriesPerPage; ++e) {
            const MenuEntry& entry = data.entries[(p - 1) * kEntriesPerPage + (e - 1)];
            out << "      " << entryJson(entry) << (e < kEntriesPerPage ? ",\n" : "\n");
        }
        out << (p < kPages ? "    ],\n" : "    ]\n");
    }
    out << "  ]\n}\n";
    return out.str();
}

// ---------------------------------------------------------------- from JSON

std::string entryPlace(int page, int entry) {
    return "page " + std::to_string(page) + ", entry " + std::to_string(entry);
}

// A JSON text as CP437 bytes, at most capacity of them.
std::string cp437Text(const json& value, std::size_t capacity, const std::string& where) {
    if (!value.is_string()) throw Failure{where + ": must be a text in quotes"};
    std::string bytes;
    const std::string& utf8 = value.get_ref<const std::string&>();
    if (!utf8ToCp437(utf8, bytes)) {
        // Each character is tried alone so the message can show the culprit.
        std::string one;
        int position = 1;
        for (std::size_t i = 0, n; i < utf8.size(); i += n, ++position) {
            for (n = 1; i + n < utf8.size() && (uint8_t(utf8[i + n]) & 0xC0) == 0x80; ++n) {}
            if (!utf8ToCp437(std::string_view(utf8).substr(i, n), one))
                throw Failure{where + ": character " + utf8.substr(i, n) + " at position " + std::to_string(position) +
                              " is not in the PC character set (code page 437)"};
        }
    }
    if (bytes.size() > capacity)
        throw Failure{where + ": " + std::to_string(bytes.size()) + " characters, at most " +
                      std::to_string(capacity) + " fit"};
    return bytes;
}

uint8_t byteValue(const json& value, const std::string& where) {
    if (!value.is_number_integer() || value.get<long long>() < 0 || value.get<long long>() > 255)
        throw Failure{where + ": must be a whole number from 0 to 255"};
    return uint8_t(value.get<long long>());
}

void readEntry(const json& j, MenuEntry& e, int page, int entry) {
    std::string place = entryPlace(page, entry);
    if (!j.is_object()) throw Failure{place + ": must be an object {\"title\": ..., ...}"};
    for (const auto& [key, value] : j.items()) {
        std::string where = place + ", field \"" + key + "\"";
        if (key == kReservedKey) {
            std::string bytes = cp437Text(value, kReservedEntryBytes, where);
            e.reserved.fill(' ');
            std::memcpy(e.reserved.data(), bytes.data(), bytes.size());
            continue;
        }
        const FieldName* field = nullptr;
        for (const FieldName& f : FIELDS)
            if (key == f.key) field = &f;
        if (!field) throw Failure{where + ": unknown field (title, icon, drive, path, name, reserved)"};
        setField(e.*field->field, cp437Text(value, kFieldBytes, where));
    }
}

void readSettings(const json& j, MenuSettings& s) {
    if (!j.is_object()) throw Failure{"settings: must be an object"};
    for (const auto& [key, value] : j.items()) {
        std::string where = "settings, \"" + key + "\"";
        if (key == kReservedKey) {
            if (!value.is_array() || value.size() > std::size_t(kReservedSettingsBytes))
                throw Failure{where + ": must be a list of at most 11 numbers"};
            for (std::size_t i = 0; i < value.size(); ++i)
                s.reserved[i] = byteValue(value[i], where + " item " + std::to_string(i + 1));
            continue;
        }
        const SettingName* setting = nullptr;
        for (const SettingName& n : SETTINGS)
            if (key == n.key) setting = &n;
        if (!setting)
            throw Failure{where + ": unknown setting (pauseOnReturn, dimMinutes, audioDevice, timbre, volume, reserved)"};
        s.*setting->value = byteValue(value, where);
    }
}

MenuData menuDataFromJson(const std::string& text, const std::string& source) {
    json root;
    try {
        root = json::parse(text);
    } catch (const json::parse_error& e) {
        throw Failure{source + ": not valid JSON: " + e.what()};
    }
    MenuData data;
    setDefaultMenuData(data);
    if (!root.is_object()) throw Failure{source + ": must hold an object {\"settings\": ..., \"pages\": [...]}"};
    for (const auto& [key, value] : root.items()) {
        if (key == "settings") {
            readSettings(value, data.settings);
        } else if (key == "pages") {
            if (!value.is_array() || value.size() > std::size_t(kPages))
                throw Failure{"pages: must be a list of at most 4 pages"};
            for (std::size_t p = 0; p < value.size(); ++p) {
                const json& page = value[p];
                if (!page.is_array() || page.size() > std::size_t(kEntriesPerPage))
                    throw Failure{"page " + std::to_string(p + 1) + ": must be a list of at most 25 entries"};
                for (std::size_t e = 0; e < page.size(); ++e)
                    readEntry(page[e], data.entries[p * kEntriesPerPage + e], int(p + 1), int(e + 1));
            }
        } else {
            throw Failure{source + ": unknown key \"" + key + "\" (settings, pages)"};
        }
    }
    return data;
}

// ---------------------------------------------------------------- scan

struct ScanOptions {
    std::string root;
    char drive = 'C';
    std::string into = kMenuDataFile;
};

bool parseScan(int argc, char** argv, ScanOptions& o) {
    for (int i = 2; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--drive" && i + 1 < argc) {
            std::string v = argv[++i];
            char letter = v.empty() ? 0 : char(std::toupper(uint8_t(v[0])));
            if (letter < 'A' || letter > 'Y' || letter == 'Z' || v.size() > 2 || (v.size() == 2 && v[1] != ':'))
                throw Failure{"--drive takes a drive letter and a colon, such as D:"};
            o.drive = letter;
        } else if (arg == "--into" && i + 1 < argc) {
            o.into = argv[++i];
        } else if (!arg.starts_with("--") && o.root.empty()) {
            o.root = arg;
        } else {
            return false;
        }
    }
    return !o.root.empty();
}

int scan(const ScanOptions& o) {
    auto data = std::make_unique<MenuData>();
    bool existed = access(o.into.c_str(), F_OK) == 0;
    if (existed) *data = readMenuData(o.into);
    else newMenuData(*data);
    ScanResult r = scanPrograms(o.root, o.drive, *data);
    for (const ScanResult::Added& a : r.added)
        std::printf("added %d.%d \"%s\": %s, icon %s%s\n", a.page, a.place, cp437ToUtf8(a.title, false).c_str(),
                    cp437ToUtf8(a.dosPath, false).c_str(), a.icon.c_str(),
                    a.aliasOf.empty() ? "" : (" (the alias of " + a.aliasOf + ")").c_str());
    for (const ScanResult::Skipped& k : r.skipped) std::printf("skipped %s: %s\n", k.what.c_str(), k.why.c_str());
    if (!r.added.empty() || !existed)
        writeWholeFile(o.into, std::string(reinterpret_cast<const char*>(data.get()), sizeof *data));
    std::printf("%zu added, %zu skipped; %s %s\n", r.added.size(), r.skipped.size(),
                r.added.empty() && existed ? "nothing written to" : existed ? "written to" : "made", o.into.c_str());
    return 0;
}

int run(int argc, char** argv) {
    std::string command = argc > 1 ? argv[1] : "";
    if (command == "--help" || command == "-h") {
        std::fputs(USAGE, stdout);
        return 0;
    }
    if (command == "scan") {
        ScanOptions o;
        if (parseScan(argc, argv, o)) return scan(o);
    }
    if (command == "to-json" && (argc == 3 || argc == 4)) {
        std::string text = menuDataJson(readMenuData(argv[2]));
        if (argc == 4) writeWholeFile(argv[3], text);
        else std::fwrite(text.data(), 1, text.size(), stdout);
        return 0;
    }
    if (command == "from-json" && argc == 4) {
        MenuData data = menuDataFromJson(readWholeFile(argv[2], kMaxJsonBytes), argv[2]);
        writeWholeFile(argv[3], std::string(reinterpret_cast<const char*>(&data), sizeof data));
        return 0;
    }
    std::fputs(USAGE, stderr);
    return EXIT_BAD_USAGE;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const Failure& f) {
        std::fprintf(stderr, "zbdata: %s\n", f.message.c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zbdata: %s\n", e.what());
    }
    return EXIT_PROBLEMS;
}
