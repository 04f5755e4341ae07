// What the interpreter's table tests check once a batch file has run: the
// texts that must be on the screen (in this order) and must not, and the
// files it must leave with their bytes. Header only.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/test_support.h"

struct BatchResult {
    std::vector<std::string> shown;             // in this order on the screen
    std::vector<std::string> notShown;
    std::map<std::string, std::string> left;    // host name -> bytes afterwards
};

inline void expectBatchResult(const char* what, const std::string& out, const TempDir& drive,
                              const BatchResult& expected) {
    std::size_t at = 0;
    for (const std::string& line : expected.shown) {
        std::size_t found = out.find(line, at);
        EXPECT_NE(found, std::string::npos) << what << ": \"" << line << "\" in\n" << out;
        if (found != std::string::npos) at = found + line.size();
    }
    for (const std::string& line : expected.notShown)
        EXPECT_EQ(out.find(line), std::string::npos) << what << ": \"" << line << "\" in\n" << out;
    for (const auto& [name, bytes] : expected.left) {
        ASSERT_TRUE(std::filesystem::exists(drive.file(name))) << what << ": " << name << "\n" << out;
        std::vector<uint8_t> got = readHostFile(drive.file(name));
        EXPECT_EQ(std::string(got.begin(), got.end()), bytes) << what << ": " << name;
    }
}
