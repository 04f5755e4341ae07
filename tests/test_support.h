// Helpers the tests share: temporary drive folders and whole-file reads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A fresh empty folder under the system's temporary folder, removed with
// everything in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

std::vector<uint8_t> readHostFile(const std::string& path);
void writeHostFile(const std::string& path, const std::vector<uint8_t>& bytes);
void writeHostFile(const std::string& path, const std::string& text);
