// runWindow, injectHostKey and askQuestion of sdl_frontend.h: the window
// module loaded on first use, then called through its table.
#include <cstdio>
#include <mutex>
#include <string>

#include "host/screenshot.h"
#include "host/sdl_frontend.h"
#include "host/window_module.h"
#include "platform/cp437.h"
#include "platform/module_loader.h"

// The program's functions that the module calls and that a program may
// not use itself (a benchmark that only opens a window): named here, so
// every program that can open the window links them and exports them.
extern const void* const WINDOW_MODULE_CALLS[];
const void* const WINDOW_MODULE_CALLS[] = {
    reinterpret_cast<const void*>(&renderFrame),
    reinterpret_cast<const void*>(&writePng),
    reinterpret_cast<const void*>(&utf8ToCp437),
};

namespace {

// Null, with the reason in *why, when the module cannot be loaded.
const WindowModule* windowModule(std::string* why) {
    static std::mutex lock;
    static const WindowModule* module = nullptr;
    std::lock_guard guard(lock);
    if (!module) module = static_cast<const WindowModule*>(loadModuleTable(ZB_WINDOW_MODULE, kWindowEntry, why));
    return module;
}

}  // namespace

int runWindow(Session& session, std::string_view program, std::string_view tail, const WindowOptions& options) {
    std::string why;
    const WindowModule* module = windowModule(&why);
    if (!module) {
        std::fprintf(stderr, "zbmenu: cannot open the window: %s\n", why.c_str());
        return 1;
    }
    return module->run(session, program, tail, options);
}

void injectHostKey(HostKey key) {
    if (const WindowModule* module = windowModule(nullptr)) module->injectHostKey(key);
}

int askQuestion(std::string_view title, std::string_view text, std::string_view yes, std::string_view no) {
    std::string why;
    const WindowModule* module = windowModule(&why);
    return module ? module->ask(title, text, yes, no) : -1;
}
