// The window as a module loaded for a window session only
// (platform/module_loader.h), so a headless session never loads SDL and the
// display and sound libraries behind it. The module is sdl_frontend.cpp;
// runWindow and injectHostKey (sdl_frontend.h) load it and call through
// this table. The module calls back into the program for the session, the
// frame renderer and the sound mix, which the program exports to it.
#pragma once

#include <string_view>

#include "host/key_map.h"

class Session;
struct WindowOptions;

constexpr const char* kWindowEntry = "zbWindowModule";

struct WindowModule {
    int (*run)(Session& session, std::string_view program, std::string_view tail, const WindowOptions& options);
    void (*injectHostKey)(HostKey key);
    int (*ask)(std::string_view title, std::string_view text, std::string_view yes, std::string_view no);
};

extern "C" const void* zbWindowModule();
