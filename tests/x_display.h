// Looking at a virtual X display that a test or bench has started: whether
// the server on it is the one started, and whether it takes connections.
#pragma once

#include <cstdio>
#include <string>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>
#include <unistd.h>

// The X server writes its process id into the display's lock file: a
// server that answers on the display is ours only when the id is.
inline bool serves(int display, pid_t server) {
    std::FILE* lock = std::fopen(("/tmp/.X" + std::to_string(display) + "-lock").c_str(), "r");
    if (!lock) return false;
    long pid = 0;
    bool ours = std::fscanf(lock, "%ld", &pid) == 1 && pid == server;
    std::fclose(lock);
    return ours;
}

inline bool acceptsConnections(int display) {
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "/tmp/.X11-unix/X%d", display);
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(fd);
    return ok;
}
