// Whole-file reads and all-or-nothing writes for the host tools (zbdata,
// zbicon). A file is written to a temporary beside the target, which
// replaces the target only once it is complete, so a failed run leaves no
// half file. Allocates what the files hold.
#pragma once

#include <cstddef>
#include <string>

// A tool's error: the message is printed as it stands.
struct Failure {
    std::string message;
};

// The bytes of a regular file of at most limit bytes. Its size is looked
// at before a byte is read, so a device or a huge file is refused at once
// instead of filling the memory.
std::string readWholeFile(const std::string& path, std::size_t limit);
void writeWholeFile(const std::string& path, const std::string& bytes);

// For writers that make the file themselves: a temporary file beside path
// (open as fd), and the step that puts it in place once it is written.
std::string temporaryBeside(const std::string& path, int& fd);
void replaceWith(const std::string& temp, const std::string& path, bool written);
