// What the command interpreter reports of the batch files it runs, handed
// to the host link of the running machine (BatchReport in machine.h). The
// interpreter sees the PC through the service headers only; this is its
// one way to tell the session that a launch went wrong, without the
// session reading the console's text back. Depends on the running
// machine; allocates nothing.
#include <string_view>

#include "platform/dos_services.h"
#include "platform/machine.h"

namespace {

void report(const BatchReport& r) {
    Machine& m = machine();
    if (m.host) m.host->batchReport(r);
}

}  // namespace

void dosBatchBegins(std::string_view batchFile) {
    report({BatchReport::begins, batchFile, {}, {}});
}

void dosBatchCommandFailed(std::string_view batchFile, std::string_view message, std::string_view missing) {
    report({BatchReport::commandFailed, batchFile, message, missing});
}
