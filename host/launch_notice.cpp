// The entry behind a failed launch, found by the menu's own launch text,
// and the notice's words.
#include "host/launch_notice.h"

#include <vector>

#include "platform/cp437.h"
#include "shell/menu.h"

namespace {

std::vector<std::string_view> lines(std::string_view text) {
    std::vector<std::string_view> out;
    while (!text.empty()) {
        std::size_t end = text.find("\r\n");
        out.push_back(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 2);
    }
    return out;
}

// The parameters typed at the prompt stand at the end of the program line
// (a plain launch) or of the runner's line, after the one blank that the
// launch without parameters ends that line with; every other line is the
// same whatever was typed.
bool sameLaunch(std::string_view withoutParameters, std::string_view written, bool asks) {
    if (withoutParameters == written) return true;
    if (!asks) return false;
    std::vector<std::string_view> a = lines(withoutParameters), b = lines(written);
    if (a.size() != b.size()) return false;
    bool parametersSeen = false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] == b[i]) continue;
        if (parametersSeen || !a[i].ends_with(' ') || !b[i].starts_with(a[i])) return false;
        parametersSeen = true;
    }
    return true;
}

}  // namespace

int launchedEntry(const MenuData& data, std::string_view batchText) {
    for (int i = 0; i < kEntries; ++i) {
        const MenuEntry& e = data.entries[i];
        std::string text;
        if (!launchBatchText(e, "", data.settings.pauseOnReturn, text)) continue;
        if (sameLaunch(text, batchText, asksForParameters(e))) return i;
    }
    return -1;
}

LaunchNotice launchNotice(const MenuData* data, std::string_view batchText, std::string_view message,
                          std::string_view missing) {
    LaunchNotice n;
    n.message = message;
    n.missing = cp437ToUtf8(missing, false);
    int entry = data ? launchedEntry(*data, batchText) : -1;
    if (entry >= 0) {
        n.page = entry / kEntriesPerPage + 1;
        n.place = entry % kEntriesPerPage + 1;
        n.title = cp437ToUtf8(fieldText(data->entries[entry].Title), false);
    }
    return n;
}

std::string LaunchNotice::shortText() const {
    std::string who = !title.empty() ? title
                      : page         ? "page " + std::to_string(page) + ", place " + std::to_string(place)
                                     : std::string("the launch");
    return who + ": " + message + (missing.empty() ? "" : " (" + missing + ")");
}

std::string LaunchNotice::longText() const {
    std::string who = "the launch";
    if (page) {
        who += " of page " + std::to_string(page) + ", place " + std::to_string(place);
        if (!title.empty()) who += ", \"" + title + "\"";
    }
    return who + " failed: " + message + (missing.empty() ? "" : " (" + missing + " is not there)");
}
