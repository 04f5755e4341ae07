// The host's print queue (CUPS) through its own commands, lpstat and lp,
// each started with an argument vector (never through a shell), with the
// session's environment, so that CUPS_SERVER and the user's settings
// choose the scheduler. A command that does not answer within a few
// seconds is stopped. Allocates nothing that outlives a call.
#pragma once

#include <string>

struct SpoolAnswer {
    bool ok = false;
    std::string message;   // what the command said, or why it could not run
};

// Whether the queue (empty: the default destination) is there and takes
// jobs: false without a scheduler, without such a queue, or when it rejects jobs.
SpoolAnswer spoolerReady(const std::string& queue);

// Hands a file to the queue (empty: the default destination) as a job of
// this title; false when the scheduler refused it.
SpoolAnswer spoolFile(const std::string& queue, const std::string& path, const std::string& title);
