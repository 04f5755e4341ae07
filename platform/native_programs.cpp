// The table of built-in programs on drive Z:, and the running machine's
// record slots. Fixed size; allocates nothing.
#include "platform/native_programs.h"

#include <array>
#include <cstring>
#include <stdexcept>

#include "platform/machine.h"

namespace {

std::array<NativeProgram, kMaxNativePrograms> programs{};
int programCount = 0;

bool sameName(const char* a, std::string_view b) {
    if (std::strlen(a) != b.size()) return false;
    for (std::size_t i = 0; i < b.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = char(x - 32);
        if (y >= 'a' && y <= 'z') y = char(y - 32);
        if (x != y) return false;
    }
    return true;
}

}  // namespace

void registerNativeProgram(const char* name, NativeEntry entry, uint16_t imageParagraphs) {
    for (int i = 0; i < programCount; ++i) {
        if (sameName(programs[i].name, name)) {
            programs[i] = {programs[i].name, entry, imageParagraphs};
            return;
        }
    }
    if (programCount == kMaxNativePrograms) throw std::length_error("too many built-in programs");
    programs[programCount++] = {name, entry, imageParagraphs};
}

const NativeProgram* findNativeProgram(std::string_view name83) {
    for (int i = 0; i < programCount; ++i)
        if (sameName(programs[i].name, name83)) return &programs[i];
    return nullptr;
}

std::span<const NativeProgram> nativePrograms() { return {programs.data(), std::size_t(programCount)}; }

void* nativeRecord(NativeRecord slot) { return machine().dos.nativeRecords[std::size_t(slot)]; }

void setNativeRecord(NativeRecord slot, void* record) { machine().dos.nativeRecords[std::size_t(slot)] = record; }
