// The scan's rules, in the order they are applied:
//   - names are DOS's: an 8.3 name as it stands, any other host name by
//     the alias every session gives it (MANDEL~1.COM); a host name that is
//     hidden (a leading dot), or that DOS does not see because another of
//     the folder has its DOS name, is passed over, a folder with all it holds;
//   - a folder's programs are its .COM, .EXE and .BAT files, less setup
//     programs (INSTALL, SETUP, UNINSTAL), which a menu should not start
//     by a slip of the mouse, and in the root the menu's own ZB.BAT,
//     ZBTMP.BAT and RES.COM;
//   - its main program is the one named as the folder is (DOOM\DOOM.EXE),
//     taken as the command interpreter would take the name typed (.COM,
//     then .EXE, then .BAT), else its only .EXE, else its only program; a
//     folder with none of these gives an entry for each of its programs;
//   - the title is the folder's name tidied (words capitalised, "_" and
//     "-" as blanks), followed by the program's in a folder of several
//     entries, and the program's own name for programs in the root; cut to
//     the field;
//   - the icon is BATCH for a batch file, GAME for a program below a
//     folder named GAMES or GAME, PROGRAM for any other;
//   - Drive is the letter and a colon, Path the folder from the drive's
//     root ("\" for the root itself), Name the program's file name, so the
//     launch changes to the program's folder and runs it there;
//   - a program the data set names already (same drive, folder and name)
//     is not added again, and a path longer than the Path field is
//     passed over.
#include "tools/scan.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>

#include "assets/generic_icons.h"
#include "platform/dos_aliases.h"
#include "tools/tool_files.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* SETUP_PROGRAMS[] = {"INSTALL", "SETUP", "UNINSTAL"};
// What the menu keeps and writes in its own folder, the root of C:.
constexpr const char* MENU_FILES[] = {"ZB.BAT", "ZBTMP.BAT", "RES.COM"};
constexpr const char* GAME_FOLDERS[] = {"GAMES", "GAME"};
// In the order the command interpreter tries a name typed without one.
constexpr const char* PROGRAM_EXTENSIONS[] = {"COM", "EXE", "BAT"};

struct Program {
    std::string dosName;     // "DOOM.EXE", or an alias, "MANDEL~1.COM"
    std::string base, ext;   // "DOOM", "EXE"
    std::string aliasOf;     // the host name an alias stands for; empty for an 8.3 name
};

struct Folder {
    std::string hostPath;
    std::string hostName;                // its own name on the host; empty for the root
    std::vector<std::string> dosParts;   // from the drive's root: {"GAMES", "DOOM"}
};

int extensionRank(const std::string& ext) {
    for (int i = 0; i < 3; ++i)
        if (ext == PROGRAM_EXTENSIONS[i]) return i;
    return -1;
}

// A title speaks of the host's name, not of its alias.
std::string titleBase(const Program& p) {
    return p.aliasOf.empty() ? p.base : p.aliasOf.substr(0, p.aliasOf.rfind('.'));
}

bool isSetupProgram(const Program& p) {
    for (const char* s : SETUP_PROGRAMS)
        if (p.base == s) return true;
    return false;
}

std::string dosFolder(char drive, const std::vector<std::string>& parts) {
    std::string path;
    for (const std::string& p : parts) path += "\\" + p;
    return std::string(1, drive) + ":" + (path.empty() ? "\\" : path);
}

std::string pathField(const std::vector<std::string>& parts) {
    std::string path;
    for (const std::string& p : parts) path += "\\" + p;
    return path.empty() ? "\\" : path;
}

std::string inFolder(const std::string& folder, const std::string& name) {
    return folder + (folder.back() == '\\' ? "" : "\\") + name;
}

// "commander_keen" and "COMMANDER-KEEN" both give "Commander Keen".
std::string tidied(std::string_view name) {
    std::string out;
    bool wordStart = true;
    for (char c : name) {
        if (c == '_' || c == '-' || c == ' ') {
            if (!out.empty() && out.back() != ' ') out += ' ';
            wordStart = true;
            continue;
        }
        out += wordStart ? char(std::toupper(uint8_t(c))) : char(std::tolower(uint8_t(c)));
        wordStart = false;
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

std::string fieldSized(std::string text) {
    if (text.size() > std::size_t(kFieldBytes)) text.resize(kFieldBytes);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

bool sameText(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(uint8_t(x)) == std::toupper(uint8_t(y));
           });
}

// The Name field without its markers.
std::string_view programName(const MenuEntry& e) {
    std::string_view name = fieldText(e.Name);
    for (int i = 0; i < 2 && !name.empty() && (name.front() == '?' || name.front() == '*'); ++i) name.remove_prefix(1);
    return name;
}

bool entryEmpty(const MenuEntry& e) {
    return fieldEmpty(e.Title) && fieldEmpty(e.Icon) && fieldEmpty(e.Drive) && fieldEmpty(e.Path) &&
           fieldEmpty(e.Name);
}

class Scan {
public:
    Scan(char drive, MenuData& data) : drive_(drive), data_(data) {}

    void folder(const Folder& f) {
        std::vector<fs::directory_entry> entries;
        std::error_code ec;
        for (const fs::directory_entry& e : fs::directory_iterator(f.hostPath, fs::directory_options::skip_permission_denied, ec))
            entries.push_back(e);
        if (ec) {
            if (f.dosParts.empty()) throw Failure{"cannot read " + f.hostPath + ": " + ec.message()};
            skip(dosFolder(drive_, f.dosParts), "cannot be read: " + ec.message());
            return;
        }
        std::sort(entries.begin(), entries.end(),
                  [](const fs::directory_entry& a, const fs::directory_entry& b) { return a.path() < b.path(); });
        std::vector<Program> programs;
        std::vector<Folder> inside;
        std::string here = dosFolder(drive_, f.dosParts);
        // The names DOS gives the folder's entries, aliases among them, as
        // every session gives them.
        std::vector<HostEntry> seen = dosEntriesOfHostFolder(f.hostPath);
        for (const fs::directory_entry& e : entries) {
            std::string name = e.path().filename().string();
            bool isFolder = e.is_directory(ec);
            std::optional<std::string> dos;
            for (const HostEntry& h : seen)
                if (h.hostName == name) dos = h.dosName;
            if (dos && isHiddenHostName(name)) {
                skip(e.path().string() + (isFolder ? "/" : ""), "hidden on the host (its name starts with a dot)");
                continue;
            }
            if (isFolder) {
                if (!dos) {
                    skip(e.path().string() + "/", "another entry of the folder has its DOS name: DOS does not see it");
                    continue;
                }
                Folder sub{e.path().string(), name, f.dosParts};
                sub.dosParts.push_back(*dos);
                inside.push_back(sub);
                continue;
            }
            if (!e.is_regular_file(ec)) continue;
            std::size_t dot = name.rfind('.');
            std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
            for (char& c : ext) c = char(std::toupper(uint8_t(c)));
            if (extensionRank(ext) < 0) continue;
            if (!dos) {
                skip(e.path().string(), "another entry of the folder has its DOS name: DOS does not see it");
                continue;
            }
            std::size_t dosDot = dos->find('.');
            std::string dosExt = dosDot == std::string::npos ? "" : dos->substr(dosDot + 1);
            // An alias keeps the last extension; one cut short is no program's.
            if (extensionRank(dosExt) < 0) continue;
            bool alias = dosNameOfHostName(name) != dos;
            programs.push_back({*dos, dos->substr(0, dosDot), dosExt, alias ? name : ""});
        }
        chooseAndAdd(f, here, programs);
        for (const Folder& sub : inside) folder(sub);
    }

    ScanResult result;

private:
    void skip(std::string what, std::string why) { result.skipped.push_back({std::move(what), std::move(why)}); }

    void chooseAndAdd(const Folder& f, const std::string& here, std::vector<Program> programs) {
        std::vector<Program> runnable;
        for (const Program& p : programs) {
            bool menuFile = false;
            for (const char* m : MENU_FILES) menuFile = menuFile || (f.dosParts.empty() && p.dosName == m);
            if (menuFile) skip(inFolder(here, p.dosName), "the menu's own file");
            else if (isSetupProgram(p)) skip(inFolder(here, p.dosName), "a setup program");
            else runnable.push_back(p);
        }
        if (runnable.empty()) return;
        const Program* main = nullptr;
        std::string folderBase = f.dosParts.empty() ? "" : f.dosParts.back().substr(0, f.dosParts.back().find('.'));
        for (const Program& p : runnable)
            if (p.base == folderBase && (!main || extensionRank(p.ext) < extensionRank(main->ext))) main = &p;
        if (!main) {
            int exes = 0;
            for (const Program& p : runnable)
                if (p.ext == "EXE") {
                    ++exes;
                    main = &p;
                }
            if (exes != 1) main = nullptr;
        }
        if (main) {
            for (const Program& p : runnable)
                if (&p != main) skip(inFolder(here, p.dosName), "not the folder's main program (" + main->dosName + " is)");
            add(f, *main, tidied(f.hostName.empty() ? titleBase(*main) : f.hostName));
            return;
        }
        // One program alone is the folder's, as a main one is.
        bool alone = runnable.size() == 1 && !f.hostName.empty();
        for (const Program& p : runnable)
            add(f, p, alone               ? tidied(f.hostName)
                      : f.hostName.empty() ? tidied(titleBase(p))
                                           : tidied(f.hostName) + " " + tidied(titleBase(p)));
    }

    std::string iconFor(const Folder& f, const Program& p) const {
        if (p.ext == "BAT") return kBatchIcon;
        for (const std::string& part : f.dosParts)
            for (const char* g : GAME_FOLDERS)
                if (part == g) return kGameIcon;
        return kProgramIcon;
    }

    void add(const Folder& f, const Program& p, const std::string& title) {
        std::string path = pathField(f.dosParts);
        std::string drive = std::string(1, drive_) + ":";
        std::string where = inFolder(dosFolder(drive_, f.dosParts), p.dosName);
        if (path.size() > std::size_t(kFieldBytes)) {
            skip(where, "its folder's path is longer than the Path field's 20 characters");
            return;
        }
        for (int i = 0; i < kEntries; ++i) {
            const MenuEntry& e = data_.entries[i];
            if (sameText(fieldText(e.Drive), drive) && sameText(fieldText(e.Path), path) &&
                sameText(programName(e), p.dosName)) {
                skip(where, "already in the menu at " + std::to_string(i / kEntriesPerPage + 1) + "." +
                                std::to_string(i % kEntriesPerPage + 1));
                return;
            }
        }
        int place = -1;
        for (int i = 0; i < kEntries && place < 0; ++i)
            if (entryEmpty(data_.entries[i])) place = i;
        if (place < 0) {
            skip(where, "no free place in the menu");
            return;
        }
        MenuEntry& e = data_.entries[place];
        std::string t = fieldSized(title), icon = iconFor(f, p);
        setField(e.Title, t);
        setField(e.Icon, icon);
        setField(e.Drive, drive);
        setField(e.Path, path);
        setField(e.Name, p.dosName);
        result.added.push_back({place / kEntriesPerPage + 1, place % kEntriesPerPage + 1, t, icon, where, p.aliasOf});
    }

    char drive_;
    MenuData& data_;
};

}  // namespace

ScanResult scanPrograms(const std::string& root, char drive, MenuData& data) {
    std::error_code ec;
    if (!fs::is_directory(root, ec)) throw Failure{root + " is not a folder"};
    Scan scan(drive, data);
    scan.folder({root, "", {}});
    return scan.result;
}
