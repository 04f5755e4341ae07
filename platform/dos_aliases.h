// The DOS names of a host folder's entries: a host name that is an 8.3
// name shows as itself, upper-cased; any other gets a generated alias
// (MANDEL~1.COM for Mandelbrot-Viewer.com), as DOS versions that read
// long-name media show them. A folder numbered afresh gets aliases that are
// a pure function of its list of host names, so a new session, zbcheck and
// zbdata give a host entry the same DOS name; a running machine numbers it
// again keeping the aliases it has shown (dos_find.cpp). Needs no machine:
// the host tools call it. Depends on the CP437 tables. Allocates the lists
// and names it returns.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One entry of a folder as DOS sees it.
struct HostEntry {
    std::string dosName;              // upper case "NAME.EXT", CP437
    std::string hostName;             // the host's own name; empty on the built-in drive
    bool operator==(const HostEntry&) const = default;
};

// The bytes DOS takes in a name part: not the controls, the blank, the dot
// (which only separates name and extension) nor "*+,/:;<=>?[\]|. Bytes from
// 80h up are CP437 letters and signs and are fine.
bool isDosNameByte(uint8_t c);

// A host name that starts with a dot is hidden on the host, and DOS shows
// its entry with the hidden attribute: listings leave it out unless they
// ask for hidden entries, and it opens by its alias all the same.
bool isHiddenHostName(std::string_view hostName);

// The DOS name of a host name that is an 8.3 name as it stands (its UTF-8
// read as CP437, ASCII letters upper-cased); nothing for any other name.
std::optional<std::string> dosNameOfHostName(std::string_view hostName);

// What an alias is made from: the host name upper-cased, in CP437 with "_"
// for what the code page lacks and for bytes that are no DOS name's, the
// trailing dots and spaces dropped, then every blank, the leading dots and
// the dots before the last one; the name part cut to 8 bytes, the part
// after the last dot to 3. "my.game.v2.exe" gives MYGAMEV2 and EXE.
struct AliasBasis {
    std::string name;                 // 1 to 8 bytes; "_" when nothing is left of the host name
    std::string extension;            // 0 to 3 bytes
};
AliasBasis aliasBasisOf(std::string_view hostName);

// The alias of a basis with tail number n: as much of the name as leaves
// room for "~n" in 8 bytes, then the tail and the extension (MANDEL~1.COM,
// MANDE~10.COM).
std::string aliasOf(const AliasBasis& basis, unsigned n);

// What DOS shows of a folder holding entries of these host names, in any
// order ("." and ".." are passed over), sorted by DOS name. Of host names
// that are the same 8.3 name in other cases, the first in byte order stands
// for all of them and the rest stay unseen, so every host shows the folder
// alike.
// With nothing shown, the others are taken in byte order and each gets the
// lowest tail number whose alias is no real 8.3 name of the folder and no
// alias given before it; so two names of one basis are ~1 and ~2 in byte
// order, and adding or removing a long name of the same basis can renumber
// the ones after it.
// shown is what a listing of the folder showed before (any order): a long
// name in it keeps the alias it had, unless a real 8.3 name of the folder
// now has that name; the long names left are numbered as above, passing
// over the aliases kept as well. So what one listing showed the next shows
// alike for every entry still there.
std::vector<HostEntry> dosEntriesOf(std::vector<std::string> hostNames, const std::vector<HostEntry>& shown = {});

// The names of a host folder's entries, "." and ".." among them; false
// when it cannot be read.
bool readHostFolderNames(const std::string& folder, std::vector<std::string>& names);

// The same for the host folder as it stands now; empty when it cannot be read.
std::vector<HostEntry> dosEntriesOfHostFolder(const std::string& folder);

// The entry of a DOS name (upper case) in a list dosEntriesOf made, or null.
const HostEntry* entryOfDosName(const std::vector<HostEntry>& entries, std::string_view dosName);
