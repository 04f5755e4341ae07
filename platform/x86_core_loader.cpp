// runGuestProgram and runGuestInterrupt of x86_core.h: the x86 core module
// loaded when the first guest program runs, then called through its table.
#include <cstdio>
#include <mutex>
#include <string>

#include "platform/dos_services.h"
#include "platform/module_loader.h"
#include "platform/x86_core.h"

namespace {

// Null when the module cannot be loaded, which is told once.
const X86CoreModule* x86Core() {
    static std::mutex lock;
    static const X86CoreModule* module = nullptr;
    static bool told = false;
    std::lock_guard guard(lock);
    if (module) return module;
    std::string why;
    module = static_cast<const X86CoreModule*>(loadModuleTable(ZB_X86_CORE_MODULE, kX86CoreEntry, &why));
    if (!module && !told) {
        std::fprintf(stderr, "zbmenu: no x86 core, DOS programs cannot run: %s\n", why.c_str());
        told = true;
    }
    return module;
}

}  // namespace

bool runGuestProgram(const ResolvedPath& program, std::string_view commandTail, uint8_t* exitCode,
                     uint16_t* error) {
    const X86CoreModule* core = x86Core();
    if (!core) {
        *error = dosError::invalidFormat;
        return false;
    }
    return core->runProgram(program, commandTail, exitCode, error);
}

bool runGuestInterrupt(FarPtr target, CpuRegisters& regs) {
    const X86CoreModule* core = x86Core();
    return core && core->runInterrupt(target, regs);
}
