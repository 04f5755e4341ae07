// What the four parts of the DOS file services share: dos_names.cpp (DOS
// names, drives, resolving a path inside its drive), dos_find.cpp (host
// folder listings, find), dos_files.cpp (handles and the files behind
// them) and dos_devices.cpp (the devices DOS knows by name). Not for
// programs, nor for the rest of the kernel.
#pragma once

#include <sys/stat.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "platform/dos_internal.h"
#include "platform/dos_services.h"
#include "platform/machine.h"

constexpr std::size_t kNameChars = 8;
constexpr std::size_t kExtensionChars = 3;
constexpr std::size_t kFcbChars = kNameChars + kExtensionChars;
constexpr std::size_t kMaxCurrentDir = 63;   // 47h's 64 bytes hold the path and its NUL
constexpr std::size_t kDrivePrefixBytes = 3; // "C:\\" before a canonical path

// DOS dates start in 1980.
constexpr int kFirstDosYear = 1980;

// 3Dh's open modes, in AL's low bits.
namespace openMode {
constexpr uint8_t read = 0;
constexpr uint8_t write = 1;
constexpr uint8_t readWrite = 2;
constexpr uint8_t accessBits = 0x07;   // the bits above them share, which one program alone ignores
}  // namespace openMode

// A call's answer: carry clear and AX.
inline DosResult success(uint16_t ax = 0) {
    DosResult r;
    r.ax = ax;
    return r;
}

// A call's failure: carry set and the DOS error in AX.
inline DosResult failure(uint16_t error) {
    DosResult r;
    r.carry = true;
    r.ax = error;
    return r;
}

// A byte upper-cased as DOS does it: ASCII letters only.
uint8_t upperAscii(uint8_t c);

// A name in the 11 bytes of an FCB: the name part and the extension, blank padded.
using FcbName = std::array<char, kFcbChars>;
// The FCB form of an entry's DOS name; "." and ".." keep their dots.
FcbName fcbOfEntry(const std::string& dosName);
// The FCB form of a find pattern, "*" spread into "?"; nothing for a name DOS refuses.
std::optional<FcbName> fcbPattern(std::string_view pattern);
// Whether a name matches a pattern, "?" matching any byte, the padding blanks included.
bool fcbMatches(const FcbName& pattern, const FcbName& name);

// The host's canonical path of a path, or empty when it does not resolve.
std::string realPathOf(const std::string& path);

enum class Probe : uint8_t {
    absent,    // nothing of that name
    escapes,   // a link that leads out of the drive, or nowhere
    found,
};
// Looks at an entry of a folder already known to lie inside the drive (of
// canonical root rootReal), its status into st when found.
Probe probeEntry(const std::string& rootReal, const std::string& path, struct stat* st);

// The drive (0 = A) of a drive letter, either case, or -1.
int driveOfLetter(char letter);
// The letter of a drive (0 = A).
char letterOfDrive(int drive);

// The host name of a DOS name (an 8.3 name or an alias, dos_aliases.h) in
// a host folder, or nothing when the folder has none.
std::optional<std::string> findHostName(const std::string& folder, const std::string& dosName);
// Has every folder listed again at its next use, keeping the aliases the
// listings showed; every DOS call that changes a folder calls it.
void forgetFolderListings(Machine& m);

// What DOS may write, delete or truncate; the rest shows the read-only attribute.
bool dosMayWrite(const struct stat& st);

// The open entry of a handle (the standard ones included), or null.
OpenFile* openFile(Machine& m, uint16_t handle);
bool isDevice(const OpenFile& f);
// The drive (0 = A) a file was opened on.
int driveOfFile(const OpenFile& f);

// Reads and writes a device opened by name or a standard handle
// (dos_devices.cpp).
DosResult readDevice(const OpenFile& f, uint8_t* bytes, uint16_t count);
DosResult writeDevice(const OpenFile& f, const uint8_t* bytes, uint16_t count);

// The device a name stands for: its last part, whatever its extension and
// with or without a colon after it, is a device's name. The folder before
// it must exist, as DOS has it ("IF EXIST C:\GAMES\NUL" asks for a folder).
struct NamedDevice {
    DosDevice device = DosDevice::none;
    uint16_t error = 0;   // the folder does not exist
};
// The device a path names, if any (see NamedDevice).
NamedDevice deviceNamed(std::string_view path);

// An entry as the find buffer and 57h show it.
struct FoundEntry {
    uint8_t attributes = 0;
    uint16_t time = 0;
    uint16_t date = (1 << 5) | 1;    // 1 January 1980
    uint32_t size = 0;
};
// Packs a host time into the entry's DOS time and date; before 1980 it
// stays at the start of 1980, after 2107 at the end of 2107.
void packDosTime(time_t mtime, FoundEntry& found);

// Reads and writes a file already open, at its position, as 3Fh and 40h do
// through a handle; the FCB calls use them for the files of their own table.
DosResult readOpenFile(OpenFile& f, void* buffer, uint16_t count);
DosResult writeOpenFile(OpenFile& f, const void* buffer, uint16_t count);
// Closes the host file and leaves the entry empty.
void closeOpenFile(OpenFile& f);
