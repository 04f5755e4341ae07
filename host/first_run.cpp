// The first run's files and its question's rule. Uses POSIX files: a new
// file is written under a temporary name and linked into place, which
// fails rather than replace a file of the same name.
#include "host/first_run.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "assets/generic_icons.h"

namespace {

constexpr uint8_t kNewTimbre = 128;
constexpr uint8_t kNewVolume = 100;
constexpr char kIconExtension[] = ".ICN";

bool sameDosName(std::string_view host, std::string_view dos) {
    if (host.size() != dos.size()) return false;
    for (std::size_t i = 0; i < host.size(); ++i)
        if (std::toupper(uint8_t(host[i])) != std::toupper(uint8_t(dos[i]))) return false;
    return true;
}

// Written whole under a temporary name, then linked to its own: link
// fails on a name that is there, so nothing that came meanwhile is lost.
// False with the reason, *existed when that was a file of the name.
bool writeNewFile(const std::string& folder, const std::string& name, const void* bytes, std::size_t size,
                  std::string* why, bool* existed) {
    *existed = false;
    std::string temp = folder + "/." + name + ".XXXXXX";
    int fd = mkstemp(temp.data());
    if (fd < 0) {
        *why = std::string("cannot write in ") + folder + ": " + std::strerror(errno);
        return false;
    }
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    const char* p = static_cast<const char*>(bytes);
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = write(fd, p + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += std::size_t(n);
    }
    bool ok = done == size && fsync(fd) == 0;
    int error = ok ? 0 : errno;
    ok = close(fd) == 0 && ok;
    if (ok && link(temp.c_str(), (folder + "/" + name).c_str()) != 0) {
        ok = false;
        error = errno;
    }
    unlink(temp.c_str());
    *existed = !ok && error == EEXIST;
    if (!ok) *why = "cannot write " + name + " in " + folder + ": " + std::strerror(error ? error : EIO);
    return ok;
}

}  // namespace

void newMenuData(MenuData& data) {
    setDefaultMenuData(data);
    data.settings.pauseOnReturn = 1;
    data.settings.audioDevice = audioPcSpeaker;
    data.settings.timbre = kNewTimbre;
    data.settings.volume = kNewVolume;
}

bool holdsDosFile(const std::string& folder, std::string_view dosName) {
    DIR* d = opendir(folder.c_str());
    if (!d) return false;
    bool found = false;
    while (dirent* e = readdir(d))
        if (sameDosName(e->d_name, dosName)) found = true;
    closedir(d);
    return found;
}

FolderSetUp setUpMenuFolder(const std::string& folder) {
    FolderSetUp s;
    auto make = [&](const std::string& name, const void* bytes, std::size_t size) {
        if (!s.error.empty()) return;
        if (holdsDosFile(folder, name)) {
            s.kept.push_back(name);
            return;
        }
        std::string why;
        bool existed = false;
        if (writeNewFile(folder, name, bytes, size, &why, &existed)) s.made.push_back(name);
        else if (existed) s.kept.push_back(name);
        else s.error = why;
    };
    make(kRestartFile, RESTART_BATCH.data(), RESTART_BATCH.size());
    auto data = std::make_unique<MenuData>();
    newMenuData(*data);
    make(kMenuDataFile, data.get(), sizeof *data);
    for (std::size_t i = 0; i < GENERIC_ICON_COUNT; ++i)
        make(std::string(GENERIC_ICONS[i].name) + kIconExtension, GENERIC_ICONS[i].picture.data(),
             GENERIC_ICONS[i].picture.size());
    return s;
}

std::string setUpReport(const std::string& folder, const FolderSetUp& s) {
    auto list = [](const std::vector<std::string>& names) {
        std::string out;
        for (const std::string& n : names) out += (out.empty() ? "" : ", ") + n;
        return out;
    };
    std::string out;
    if (!s.made.empty()) out += "zbmenu: made in " + folder + ": " + list(s.made) + "\n";
    if (!s.kept.empty()) out += "zbmenu: kept as they were: " + list(s.kept) + "\n";
    if (!s.error.empty()) out += "zbmenu: " + s.error + "\n";
    else
        out += "zbmenu: add entries with F1 in the menu, or from a folder of programs with "
               "zbdata scan FOLDER --into " + folder + "/" + kMenuDataFile + "\n";
    return out;
}

bool asksToSetUp(const FirstRunFacts& f) { return f.window && f.menuFirst && !f.hasDataFile && !f.hasRestart; }

FirstRunFacts firstRunFacts(const std::string& folder, bool window, std::string_view program) {
    FirstRunFacts f;
    f.window = window;
    f.menuFirst = sameDosName(program, "ZBMENU.EXE") || sameDosName(program, "ZBMENU");
    f.hasDataFile = holdsDosFile(folder, kMenuDataFile);
    f.hasRestart = holdsDosFile(folder, kRestartFile);
    return f;
}

// The desktop's box does not wrap its text: the lines are short here.
std::string setUpQuestion(const std::string& folder) {
    return "There is no menu in " + folder +
           " yet:\nno ZBMENU.DAT and no ZB.BAT.\n\n"
           "Set up a menu here? This makes ZB.BAT, which brings the menu\n"
           "back after each program, an empty ZBMENU.DAT with \"Pause on\n"
           "return\" on and the click on the PC speaker, and five icons\n"
           "(PROGRAM, GAME, DISK, TEXT, BATCH). Nothing there is replaced.\n\n"
           "Without them the menu shows empty pages, and after a program\n"
           "the DOS prompt stays.";
}
