// The DOS names of host entries: which host names are 8.3 names, and the
// aliases of the rest, numbered over the whole folder so that they never
// meet each other or a real name, afresh or keeping the aliases a listing
// showed before. Touches the host only to read a folder's names (opendir).
// Depends on the CP437 tables. Allocates the lists it returns and, while
// numbering, a set of the names taken and a map of the aliases shown.
#include "platform/dos_aliases.h"

#include <dirent.h>

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "platform/cp437.h"

namespace {

constexpr std::size_t kNameChars = 8;
constexpr std::size_t kExtensionChars = 3;
// "~999999" leaves one byte of the basis; a folder never holds so many
// names of one basis, and a name past it stays unseen.
constexpr unsigned kLastTail = 999999;
constexpr char kStandIn = '_';

char upperAscii(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

bool namePartFits(std::string_view part, std::size_t limit) {
    if (part.size() > limit) return false;
    return std::all_of(part.begin(), part.end(), [](char c) { return isDosNameByte(uint8_t(c)); });
}

// The part of an alias's basis: bytes DOS does not take become "_", as the
// systems that made these aliases turn "+,;=[]" into it.
std::string basisPart(std::string_view text, std::size_t limit) {
    std::string out;
    for (char c : text.substr(0, limit)) out.push_back(isDosNameByte(uint8_t(c)) ? c : kStandIn);
    return out;
}

bool isLongNameTrail(char c) { return c == '.' || c == ' '; }

}  // namespace

bool isDosNameByte(uint8_t c) {
    static constexpr std::string_view FORBIDDEN = "\"*+,/:;<=>?[\\]| .";
    if (c < 0x20 || c == 0x7F) return false;
    return FORBIDDEN.find(char(c)) == std::string_view::npos;
}

// "." and ".." are the folder itself and its parent, which DOS lists plainly.
bool isHiddenHostName(std::string_view hostName) {
    return hostName.starts_with('.') && hostName != "." && hostName != "..";
}

std::optional<std::string> dosNameOfHostName(std::string_view hostName) {
    std::string cp437;
    if (!utf8ToCp437(hostName, cp437)) return std::nullopt;
    std::size_t dot = cp437.find('.');
    std::string_view whole = cp437;
    std::string_view name = whole.substr(0, dot);
    std::string_view extension = dot == std::string_view::npos ? std::string_view{} : whole.substr(dot + 1);
    // "NAME." would be a second entry of the DOS name NAME.
    if (name.empty() || (dot != std::string_view::npos && extension.empty())) return std::nullopt;
    if (!namePartFits(name, kNameChars) || !namePartFits(extension, kExtensionChars)) return std::nullopt;
    for (char& c : cp437) c = upperAscii(c);
    return cp437;
}

AliasBasis aliasBasisOf(std::string_view hostName) {
    std::string text = utf8ToCp437Replacing(hostName, kStandIn);
    for (char& c : text) c = upperAscii(c);
    // Where these aliases come from, a long name cannot end in a dot or a
    // blank: "name." is the name "name" there.
    while (!text.empty() && isLongNameTrail(text.back())) text.pop_back();
    std::erase(text, ' ');
    text.erase(0, std::min(text.find_first_not_of('.'), text.size()));
    std::size_t lastDot = text.rfind('.');
    std::string name = text.substr(0, lastDot);
    std::erase(name, '.');
    AliasBasis basis;
    basis.name = basisPart(name, kNameChars);
    if (lastDot != std::string::npos) basis.extension = basisPart(std::string_view(text).substr(lastDot + 1), kExtensionChars);
    if (basis.name.empty()) basis.name = std::string(1, kStandIn);
    return basis;
}

std::string aliasOf(const AliasBasis& basis, unsigned n) {
    std::string tail = "~" + std::to_string(n);
    std::string alias = basis.name.substr(0, kNameChars - std::min(tail.size(), kNameChars - 1)) + tail;
    return basis.extension.empty() ? alias : alias + "." + basis.extension;
}

std::vector<HostEntry> dosEntriesOf(std::vector<std::string> hostNames, const std::vector<HostEntry>& shown) {
    std::sort(hostNames.begin(), hostNames.end());
    std::vector<HostEntry> entries;
    std::vector<const std::string*> longNames;
    std::unordered_set<std::string> taken;
    for (const std::string& hostName : hostNames) {
        if (hostName == "." || hostName == "..") continue;
        if (auto dosName = dosNameOfHostName(hostName)) {
            if (taken.insert(*dosName).second) entries.push_back({*dosName, hostName});
        } else {
            longNames.push_back(&hostName);
        }
    }
    // Real names are all taken before the first alias, so no alias shadows
    // one whatever their order. The aliases kept are taken before any new
    // one is given, so a new name never takes the number of one that came
    // earlier in the folder.
    if (!shown.empty()) {
        std::unordered_map<std::string_view, std::string_view> aliasShown;
        for (const HostEntry& e : shown) aliasShown.emplace(e.hostName, e.dosName);
        std::vector<const std::string*> unnumbered;
        for (const std::string* hostName : longNames) {
            auto at = aliasShown.find(*hostName);
            if (at != aliasShown.end() && taken.insert(std::string(at->second)).second)
                entries.push_back({std::string(at->second), *hostName});
            else
                unnumbered.push_back(hostName);
        }
        longNames = std::move(unnumbered);
    }
    // Of one basis every tail below the last one given is taken, so the
    // next search starts after it: 300 names of one basis cost 300 tries,
    // not 45,000.
    std::unordered_map<std::string, unsigned> nextTail;
    for (const std::string* hostName : longNames) {
        AliasBasis basis = aliasBasisOf(*hostName);
        unsigned& n = nextTail.try_emplace(basis.name + "." + basis.extension, 1).first->second;
        for (; n <= kLastTail; ++n) {
            std::string alias = aliasOf(basis, n);
            if (!taken.insert(alias).second) continue;
            entries.push_back({std::move(alias), *hostName});
            ++n;
            break;
        }
    }
    std::sort(entries.begin(), entries.end(),
              [](const HostEntry& a, const HostEntry& b) { return a.dosName < b.dosName; });
    return entries;
}

bool readHostFolderNames(const std::string& folder, std::vector<std::string>& names) {
    names.clear();
    DIR* dir = opendir(folder.c_str());
    if (!dir) return false;
    while (const dirent* e = readdir(dir)) names.emplace_back(e->d_name);
    closedir(dir);
    return true;
}

std::vector<HostEntry> dosEntriesOfHostFolder(const std::string& folder) {
    std::vector<std::string> names;
    if (!readHostFolderNames(folder, names)) return {};
    return dosEntriesOf(std::move(names));
}

const HostEntry* entryOfDosName(const std::vector<HostEntry>& entries, std::string_view dosName) {
    auto at = std::lower_bound(entries.begin(), entries.end(), dosName,
                               [](const HostEntry& e, std::string_view name) { return e.dosName < name; });
    return at != entries.end() && at->dosName == dosName ? &*at : nullptr;
}
