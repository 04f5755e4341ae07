// Finding and loading the program's modules with the dynamic loader.
#include "platform/module_loader.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <mutex>
#include <vector>

namespace {

std::mutex loading;

// The folder of the running program, from the kernel's link to it.
std::string programFolder() {
    char path[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return "";
    std::string p(path, std::size_t(n));
    return p.substr(0, p.rfind('/'));
}

}  // namespace

const void* loadModuleTable(const char* fileName, const char* entry, std::string* why) {
    std::lock_guard lock(loading);
    std::vector<std::string> candidates = {programFolder() + "/" ZB_MODULES_FROM_BINARY "/" + fileName};
#ifdef ZB_INSTALLED_MODULES_FROM_BINARY
    // Where an installation keeps them, beside its other libraries.
    candidates.push_back(programFolder() + "/" ZB_INSTALLED_MODULES_FROM_BINARY "/" + fileName);
#endif
    std::string built = std::string(ZB_MODULE_DIR) + "/" + fileName;
    if (built != candidates[0]) candidates.push_back(built);   // not when the program runs from the build
    std::string reasons;
    for (const std::string& path : candidates) {
        // Local, so the module's libraries stay its own; the program's own
        // symbols, which it calls back, are found in the program.
        void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            const char* e = dlerror();
            reasons += std::string(reasons.empty() ? "" : "; ") + (e ? e : path);
            continue;
        }
        using Entry = const void* (*)();
        auto get = reinterpret_cast<Entry>(dlsym(module, entry));
        if (get) return get();
        reasons += (reasons.empty() ? "" : "; ") + path + " has no " + entry;
    }
    if (why) *why = reasons;
    return nullptr;
}
