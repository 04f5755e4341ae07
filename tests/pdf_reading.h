// Reading printed PDF documents back in the tests, through poppler's
// command-line tools: the text as pdftotext lays it out, the page count,
// the words with their boxes, and the fonts used.
#pragma once

#include <cstdio>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace pdf_test {

inline std::string commandOutput(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
        ::pclose(p);
    }
    return out;
}

inline bool havePopplerTools() {
    for (const char* tool : {"pdftotext", "pdfinfo", "pdffonts"})
        if (commandOutput(std::string("command -v ") + tool).empty()) return false;
    return true;
}

// The paths the tests pass are their own temporary files: quoted, no
// quotes inside.
inline std::string shellQuoted(const std::string& path) { return "'" + path + "'"; }

// The document's text with its layout kept, one string a line; pages are
// separated by a form feed at the start of the next page's first line.
inline std::string layoutText(const std::string& path) {
    return commandOutput("pdftotext -layout " + shellQuoted(path) + " - 2>/dev/null");
}

inline std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

inline int pageCount(const std::string& path) {
    std::string info = commandOutput("pdfinfo " + shellQuoted(path) + " 2>/dev/null");
    std::smatch m;
    if (!std::regex_search(info, m, std::regex("Pages:\\s+(\\d+)"))) return -1;
    return std::stoi(m[1]);
}

// Whether the document is complete: a reader takes it and finds pages.
inline bool complete(const std::string& path) { return pageCount(path) > 0; }

inline std::string fonts(const std::string& path) {
    return commandOutput("pdffonts " + shellQuoted(path) + " 2>/dev/null");
}

struct Word {
    double xMin, yMin, xMax, yMax;   // points from the page's top-left corner
    std::string text;
    int page;                        // 1 the first
};

inline std::vector<Word> words(const std::string& path) {
    std::string html = commandOutput("pdftotext -bbox " + shellQuoted(path) + " - 2>/dev/null");
    std::vector<Word> out;
    std::regex tag("<page |<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">([^<]*)</word>");
    int page = 0;
    for (auto it = std::sregex_iterator(html.begin(), html.end(), tag); it != std::sregex_iterator(); ++it) {
        const std::smatch& m = *it;
        if (m[0].str() == "<page ") {
            ++page;
            continue;
        }
        out.push_back({std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4]), m[5], page});
    }
    return out;
}

}  // namespace pdf_test
