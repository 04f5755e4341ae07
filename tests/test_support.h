// Helpers the tests share: temporary drive folders and whole-file reads,
// the settings of a headless machine, and the guard that makes a machine
// the one the services act on. Sessions are driven through HeadlessDriver
// (host/headless_driver.h), as scripts are.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/machine.h"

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

// The clock of every headless test machine unless a test names another.
constexpr DateTime kTestClock{1995, 3, 14, 9, 30, 0};

// A machine on the virtual clock, started at the given time, with drive C:
// in the folder.
MachineSettings headlessSettings(const TempDir& drive, DateTime clock = kTestClock);
// The same settings with every host program on the drives allowed to run
// (--host-programs all), for tests of what such a program gets and does.
MachineSettings runningHostPrograms(MachineSettings s);

// For tests that drive the platform's services directly, without a session:
// the machine is the one the services act on while the guard lives.
struct ActiveMachine {
    explicit ActiveMachine(const MachineSettings& settings = MachineSettings{});
    ~ActiveMachine();
    ActiveMachine(const ActiveMachine&) = delete;
    ActiveMachine& operator=(const ActiveMachine&) = delete;
    Machine m;
};
