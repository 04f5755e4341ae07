// PCCHECK.EXE, the built-in check program of drive Z:: reports the machine
// it runs on, echoes the key words it reads, shows the 256 colours in the
// graphics mode and marks mouse clicks there. "/X n" ends at once with
// exit code n. Registered by the host before sessions start.
#pragma once

#include <string_view>

int pccheckMain(std::string_view commandTail);
void registerPccheck();
