// Writing host files so that no failure and no kill destroys what was
// there: the DOS saves and the printer's jobs use it.
//
// A whole-file replace writes the new bytes to a file beside the old one,
// ".NAME.PID.N.new" (hidden from DOS by its dot; PID is the writing
// process, N the attempt), and renames it over the old file once it is
// whole. A process killed halfway leaves that file behind: since the name
// says whose it was, a later process can tell when its writer is gone and
// take it away.
//
// A write that the program must hear fail while it still writes (the
// printer's status byte) holds its room on the disk first, so that the
// bytes written later cannot meet a full disk.
//
// POSIX and Linux calls only; depends on nothing else, allocates nothing
// that outlives a call.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

// Names tried for one replace before giving up: one is taken only when an
// earlier process of the same number died halfway and nothing swept it.
constexpr int kReplacementAttempts = 64;

// The attempt'th name of the new file that is to replace hostPath.
std::string replacementPath(const std::string& hostPath, int attempt);

// Makes the new file for hostPath (write-only, close-on-exec, these
// permission bits under the umask), its name into path: the descriptor,
// or -1 with errno when none could be made.
int createReplacementFile(const std::string& hostPath, mode_t mode, std::string& path);

// The writer's process number when entry (a name in a folder) is a
// replacement file's name, of any file or only of the file named base
// when base is not empty; 0 when it is not.
pid_t replacementWriter(std::string_view entry, std::string_view base = {});

// Called before a folder is written and when a session starts on it:
// removes the folder's replacement files (of any file, or only of base)
// whose writer has ended. Only regular files whose name is exactly of the
// pattern go, and never one whose process still runs, whoever it belongs
// to. Returns how many went.
int removeStaleReplacements(const std::string& folder, std::string_view base = {});

// Renames a whole replacement file over its target and makes the folder's
// new entry last. False with errno when the rename failed; the temporary
// file is then still there, for the caller to remove.
bool putReplacementInPlace(const std::string& temp, const std::string& target);

// The same for a target that must not be replaced: false with EEXIST when
// a file of that name is there.
bool putReplacementInPlaceNew(const std::string& temp, const std::string& target);

// What holdRoom found.
enum class RoomHeld : uint8_t {
    held,          // the disk has the room and the file may grow that far
    cannotTell,    // the file system holds no room (or fd is no regular file): writes will tell
    refused,       // errno says why: ENOSPC, EDQUOT, EFBIG (the file-size limit), EIO...
};
// Holds the disk's room for bytes more after offset in the file fd
// without changing its size, and checks the file may grow that far under
// the process's file-size limit. Room held past the file's end stays
// allocated until the file is cut to its size (releaseRoom) or removed.
RoomHeld holdRoom(int fd, off_t offset, off_t bytes);
// Gives back what holdRoom held past the end of a regular file.
void releaseRoom(int fd);
