// The folder listing of the DOS kernel: the entries of a host folder that
// DOS can see under their 8.3 names and aliases (dos_aliases.h), the cache
// of recent listings with the aliases this machine has shown, and the find
// services (4Eh, 4Fh) with their table of searches in progress. All are the
// machine's (DosState::find), so machines side by side never see each
// other's. Allocates the kept listings, the aliases remembered and the
// searches' names.
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <ctime>
#include <optional>
#include <vector>

#include "platform/dos_files_internal.h"
#include "platform/little_endian.h"
#include "platform/native_programs.h"

namespace {

constexpr std::size_t kFoundNameBytes = 13;  // "NAME.EXT" and its NUL

// The search state in the first 21 bytes of the find buffer. All of it is
// there, so a program may keep several buffers searching at once, or copy one.
namespace findState {
constexpr int drive = 0;        // byte: drive + 1, where DOS keeps it and some programs read it
constexpr int attributes = 1;   // byte: the attributes searched for
constexpr int searchId = 2;     // word: the search's row in the find table; 0 = ended
constexpr int nextIndex = 4;    // word: the next of the search's names to look at
constexpr int end = 6;
}  // namespace findState
static_assert(findState::end <= findBuffer::attribute, "the search state fits before the entry found");

constexpr uint8_t kHiddenKinds = dosAttr::hidden | dosAttr::system | dosAttr::directory;

// Seven bits of years end DOS dates in 2107.
constexpr int kLastDosYear = 2107;

// ---------------------------------------------------------------- host folders

// Every name a program opens is looked up in its folder, so the menu's
// hundred icons would list their folder a hundred times. The last listings
// are kept while the folder's own status says it has not changed. A folder
// changed in the last two seconds is listed again every time, because the
// host stamps folder times coarsely and two changes can share a stamp; the
// DOS calls that change a folder have it listed again at once. Another
// machine on the same folder changes it as any host program would: its
// stamp moves.
constexpr time_t SETTLED_SECONDS = 2;

FolderStamp stampOf(const struct stat& st) {
    return {uint64_t(st.st_dev), uint64_t(st.st_ino), int64_t(st.st_size), int64_t(st.st_mtim.tv_sec),
            int64_t(st.st_mtim.tv_nsec)};
}

}  // namespace

void forgetFolderListings(Machine& m) {
    for (FolderListing& kept : m.dos.find.kept) kept.current = false;
}

namespace {

// An alias once shown must go on naming its file while the file is there:
// DEL lists its matches before it deletes them one by one, and a program
// deletes what its search found, by names made before the first delete.
// A fresh numbering would move the others of a basis down each time one
// goes, so a folder is numbered again keeping what its last listing showed.

// What a folder's listing showed when it was kept last, taken out of the
// remembered table since the new listing holds it from now on.
std::vector<HostEntry> takeRememberedAliases(FindState& f, const std::string& folder) {
    auto at = std::find_if(f.remembered.begin(), f.remembered.end(),
                           [&](const RememberedAliases& r) { return r.folder == folder; });
    if (at == f.remembered.end()) return {};
    std::vector<HostEntry> aliases = std::move(at->aliases);
    f.remembered.erase(at);
    return aliases;
}

// A listing that makes room for another. Where a fresh numbering of the
// folder as it is now gives what the listing would, nothing need be kept:
// which is so of every folder no one changed while it was listed here. A
// listing older than the folder's last change is checked against the
// folder read again.
void rememberAliases(FindState& f, FolderListing& listing) {
    struct stat status;
    if (stat(listing.folder.c_str(), &status) != 0) return;
    std::vector<std::string> names;
    std::vector<HostEntry> kept;
    if (listing.current && stampOf(status) == listing.stamp) {
        for (const HostEntry& e : listing.entries) names.push_back(e.hostName);
        kept = std::move(listing.entries);
    } else {
        if (!readHostFolderNames(listing.folder, names)) return;
        kept = dosEntriesOf(names, listing.entries);
    }
    if (kept == dosEntriesOf(std::move(names))) return;
    std::erase_if(kept, [](const HostEntry& e) { return dosNameOfHostName(e.hostName).has_value(); });
    if (f.remembered.size() == kRememberedFolders) f.remembered.erase(f.remembered.begin());
    f.remembered.push_back({std::move(listing.folder), std::move(kept)});
}

// The listing lasts until the next listing of this machine.
const std::vector<HostEntry>& listHostFolder(FindState& f, const std::string& folder) {
    static const std::vector<HostEntry> NOTHING;
    struct stat status;
    if (stat(folder.c_str(), &status) != 0) return NOTHING;
    // Entries come and go, and are renamed, only with a new modification time.
    FolderStamp stamp = stampOf(status);
    bool settled = std::time(nullptr) - status.st_mtim.tv_sec >= SETTLED_SECONDS;
    auto listed = std::find_if(f.kept.begin(), f.kept.end(), [&](const FolderListing& l) { return l.folder == folder; });
    if (listed != f.kept.end() && listed->current && settled && listed->stamp == stamp) return listed->entries;
    std::vector<std::string> names;
    if (!readHostFolderNames(folder, names)) return NOTHING;
    std::vector<HostEntry> shown;
    if (listed != f.kept.end()) {
        shown = std::move(listed->entries);
        f.kept.erase(listed);
    } else {
        shown = takeRememberedAliases(f, folder);
    }
    // The aliases are made here, with the listing, so a lookup is a search
    // of a sorted list and not a numbering of the folder. A folder that
    // changed too lately to trust its stamp is kept all the same, for its
    // aliases, and listed again at its next use.
    std::vector<HostEntry> entries = dosEntriesOf(std::move(names), shown);
    if (f.kept.size() == kKeptListings) {
        rememberAliases(f, f.kept.front());
        f.kept.erase(f.kept.begin());
    }
    f.kept.push_back({folder, stamp, settled, std::move(entries)});
    return f.kept.back().entries;
}

}  // namespace

std::optional<std::string> findHostName(const std::string& folder, const std::string& dosName) {
    const HostEntry* e = entryOfDosName(listHostFolder(machine().dos.find, folder), dosName);
    if (e) return e->hostName;
    return std::nullopt;
}

namespace {

// ---------------------------------------------------------------- find

constexpr std::size_t kMaxSearchEntries = 0xFFFF;   // the find buffer counts them in a word

// A free row, else the one used least recently: a program that walks a
// tree keeps its outer searches busy, so those stay.
FindSearch& newSearch(FindState& t) {
    FindSearch* row = &t.searches[0];
    for (FindSearch& s : t.searches) {
        if (s.id == 0) {
            row = &s;
            break;
        }
        if (s.lastUse < row->lastUse) row = &s;
    }
    *row = FindSearch{};
    if (++t.lastId == 0) ++t.lastId;
    row->id = t.lastId;
    row->lastUse = ++t.clock;
    return *row;
}

FindSearch* searchOf(FindState& t, const uint8_t* buffer) {
    uint16_t id = get16(buffer + findState::searchId);
    if (id == 0) return nullptr;
    for (FindSearch& s : t.searches) {
        if (s.id == id) {
            s.lastUse = ++t.clock;
            return &s;
        }
    }
    return nullptr;
}

}  // namespace

void packDosTime(time_t mtime, FoundEntry& found) {
    std::tm local{};
    if (!localtime_r(&mtime, &local)) return;
    int year = local.tm_year + 1900;
    if (year < kFirstDosYear) return;
    if (year > kLastDosYear) {
        local = std::tm{};
        local.tm_mon = 11;
        local.tm_mday = 31;
        local.tm_hour = 23;
        local.tm_min = 59;
        local.tm_sec = 58;
        year = kLastDosYear;
    }
    found.time = uint16_t((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
    found.date = uint16_t(((year - kFirstDosYear) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
}

namespace {

// What an entry of the search is now; false when it has gone since
// find-first, leads out of the drive, or is no file DOS knows (a pipe).
bool describeEntry(const FindSearch& s, const HostEntry& e, const std::string& rootReal, FoundEntry& found) {
    found = FoundEntry{};
    if (s.folder.empty()) return findNativeProgram(e.dosName) != nullptr;
    struct stat st;
    if (probeEntry(rootReal, s.folder + "/" + e.hostName, &st) != Probe::found) return false;
    if (S_ISDIR(st.st_mode)) {
        found.attributes = dosAttr::directory;
    } else if (S_ISREG(st.st_mode)) {
        found.attributes = dosMayWrite(st) ? 0 : dosAttr::readOnly;
        found.size = uint32_t(std::min<off_t>(st.st_size, off_t(UINT32_MAX)));
    } else {
        return false;
    }
    if (isHiddenHostName(e.hostName)) found.attributes |= dosAttr::hidden;
    packDosTime(st.st_mtime, found);
    return true;
}

// Read-only and archive files are always listed; hidden, system and
// directory entries only when the search asks for them.
bool attributesAllow(uint8_t searched, uint8_t entry) { return (entry & kHiddenKinds & ~searched) == 0; }

void fillFound(uint8_t* buffer, const HostEntry& e, const FoundEntry& found) {
    buffer[findBuffer::attribute] = found.attributes;
    put16(buffer + findBuffer::time, found.time);
    put16(buffer + findBuffer::date, found.date);
    put32(buffer + findBuffer::fileSize, found.size);
    uint8_t* name = buffer + findBuffer::name;
    std::memset(name, 0, kFoundNameBytes);
    std::memcpy(name, e.dosName.data(), std::min(e.dosName.size(), kFoundNameBytes - 1));
}

void endSearch(uint8_t* buffer, FindSearch* s) {
    if (s) *s = FindSearch{};
    put16(buffer + findState::searchId, 0);
}

DosResult continueSearch(Machine& m, uint8_t* buffer) {
    FindSearch* s = searchOf(m.dos.find, buffer);
    if (!s) return failure(dosError::noMoreFiles);
    std::string rootReal = s->folder.empty() ? std::string() : realPathOf(m.dos.drives[s->drive].hostRoot);
    uint8_t searched = buffer[findState::attributes];
    for (std::size_t i = get16(buffer + findState::nextIndex); i < s->entries.size(); ++i) {
        FoundEntry found;
        if (!describeEntry(*s, s->entries[i], rootReal, found) || !attributesAllow(searched, found.attributes))
            continue;
        put16(buffer + findState::nextIndex, uint16_t(i + 1));
        fillFound(buffer, s->entries[i], found);
        return success();
    }
    endSearch(buffer, s);
    return failure(dosError::noMoreFiles);
}

// Every name of the folder a search may list, in the order it lists them:
// "." and ".." first in a folder below the root, as DOS keeps them.
std::vector<HostEntry> searchableEntries(Machine& m, const ResolvedPath& folder, bool builtin) {
    std::vector<HostEntry> entries;
    if (builtin) {
        for (const NativeProgram& p : nativePrograms()) entries.push_back({p.name, ""});
        std::sort(entries.begin(), entries.end(),
                  [](const HostEntry& a, const HostEntry& b) { return a.dosName < b.dosName; });
        return entries;
    }
    if (!folder.dosName.empty()) entries = {{".", "."}, {"..", ".."}};
    for (const HostEntry& e : listHostFolder(m.dos.find, folder.hostPath)) entries.push_back(e);
    return entries;
}

// A search for the label alone (the attribute exactly 08h) finds the
// drive's label in its root, as the root's first entry holds it on a disk,
// and nothing on a drive without one, or in a folder below the root. Its
// 11 characters are a name and an extension, shown with a dot between.
DosResult findLabel(const ResolvedPath& folder, const FcbName& wanted, uint8_t* buffer) {
    VolumeInfo v;
    if (!folder.dosName.empty() || !dosGetVolumeInfo(folder.drive, v).ok() || v.label.empty())
        return failure(dosError::noMoreFiles);
    FcbName label;
    label.fill(' ');
    std::copy_n(v.label.begin(), std::min(v.label.size(), label.size()), label.begin());
    if (!fcbMatches(wanted, label)) return failure(dosError::noMoreFiles);
    std::string name = v.label.substr(0, std::min<std::size_t>(v.label.size(), 8));
    if (v.label.size() > 8) name += "." + v.label.substr(8);
    FoundEntry found;
    found.attributes = dosAttr::volumeLabel;
    struct stat st;
    if (!folder.hostPath.empty() && stat(folder.hostPath.c_str(), &st) == 0) packDosTime(st.st_mtime, found);
    fillFound(buffer, HostEntry{name, ""}, found);
    buffer[findState::drive] = uint8_t(folder.drive + 1);
    buffer[findState::attributes] = dosAttr::volumeLabel;
    return success();
}

}  // namespace


// ---------------------------------------------------------------- find

DosResult dosFindFirst(std::string_view pattern, uint8_t attributes) {
    Machine& m = machine();
    uint8_t* buffer = m.dos.dta;
    if (!buffer) return failure(dosError::noMoreFiles);
    std::memset(buffer, 0, findBuffer::attribute);

    std::size_t driveBytes = pattern.size() >= 2 && pattern[1] == ':' ? 2 : 0;
    std::size_t slash = pattern.find_last_of('\\');
    std::size_t nameStart = slash == std::string_view::npos ? driveBytes : slash + 1;
    ResolvedPath folder = resolveDosPath(pattern.substr(0, nameStart), PathUse::directory);
    if (folder.error) return failure(folder.error == dosError::invalidDrive ? dosError::pathNotFound : folder.error);
    // A device is found under its name in every folder, and only itself,
    // with the colon its name may carry ("PRN:"), which no file's may.
    std::string_view given = pattern.substr(nameStart);
    if (given.find_first_of("*?") == std::string_view::npos) {
        if (NamedDevice named = deviceNamed(pattern); named.device != DosDevice::none) {
            std::string name(given.substr(0, given.find_first_of(".:")));
            for (char& c : name) c = char(upperAscii(uint8_t(c)));
            fillFound(buffer, HostEntry{name, ""}, FoundEntry{});
            return success();
        }
    }
    auto wanted = fcbPattern(pattern.substr(nameStart));
    if (!wanted) return failure(dosError::fileNotFound);
    if (attributes == dosAttr::volumeLabel) return findLabel(folder, *wanted, buffer);

    bool builtin = m.dos.drives[folder.drive].virtualPrograms;
    FindSearch& s = newSearch(m.dos.find);
    s.drive = folder.drive;
    s.folder = builtin ? std::string() : folder.hostPath;
    for (HostEntry& e : searchableEntries(m, folder, builtin))
        if (s.entries.size() < kMaxSearchEntries && fcbMatches(*wanted, fcbOfEntry(e.dosName)))
            s.entries.push_back(std::move(e));

    buffer[findState::drive] = uint8_t(folder.drive + 1);
    buffer[findState::attributes] = attributes;
    put16(buffer + findState::searchId, s.id);
    put16(buffer + findState::nextIndex, 0);
    return continueSearch(m, buffer);
}

DosResult dosFindNext() {
    Machine& m = machine();
    if (!m.dos.dta) return failure(dosError::noMoreFiles);
    return continueSearch(m, m.dos.dta);
}
