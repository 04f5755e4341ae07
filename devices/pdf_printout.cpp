// The PDF document of a print job, drawn with cairo. The two faces of the
// monospaced font (regular and bold) are found once per process; each
// pitch is the same face stretched to its cell, with the height kept, as
// a dot-matrix head prints condensed characters narrower but as tall.
#include "devices/pdf_printout.h"

#include <array>
#include <cairo-ft.h>
#include <cairo-pdf.h>
#include <cairo.h>
#include <cerrno>
#include <fontconfig/fontconfig.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/cp437.h"
#include "platform/safe_files.h"

namespace {

constexpr double POINTS_PER_UNIT = 72.0 / kPrinterUnitsPerInch;
constexpr double FONT_HEIGHT = 10.0;            // points: the height of the characters' em
constexpr int32_t BASELINE = 38;                // 1/360 inch below a line's top
constexpr int32_t UNDERLINE_BELOW = 7;          // below the baseline
constexpr double UNDERLINE_THICKNESS = 0.6;     // points
constexpr const char* FONT_PATTERNS[2] = {"monospace:weight=regular", "monospace:weight=bold"};
constexpr const char* TITLE = "Z.B. Menu printout";
constexpr const char* CREATOR = "zbmenu";

// What cairo writes at a document's end, its fonts (a subset of the glyphs
// used) and its page tree and cross-reference table, bounded from above.
// With DejaVu Sans Mono the end of a document with all 224 characters in
// both faces is 54 KB, with 26 in one face 13 KB, and each page adds 180
// bytes; the bounds are twice that and more, for fonts with larger glyphs.
constexpr off_t END_BYTES = 48 * 1024;
constexpr off_t END_BYTES_PER_GLYPH = 256;
constexpr off_t END_BYTES_PER_PAGE = 512;

// A face and what the drawing needs of it: the glyph of each character of
// the PC character set and the width of a cell in ems.
struct PrintFace {
    cairo_font_face_t* face = nullptr;
    std::array<unsigned long, 256> glyph{};
    std::array<std::string, 256> utf8;   // what each glyph stands for in the document's text
    double advance = 0.6;
};

cairo_font_face_t* findFace(const char* patternText) {
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(patternText));
    if (!pattern) return nullptr;
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match) return nullptr;
    cairo_font_face_t* face = cairo_ft_font_face_create_for_pattern(match);
    FcPatternDestroy(match);
    return face;
}

void loadFace(PrintFace& f, const char* patternText) {
    f.face = findFace(patternText);
    // Without fontconfig's answer cairo's own choice of monospaced font serves.
    if (!f.face || cairo_font_face_status(f.face) != CAIRO_STATUS_SUCCESS)
        f.face = cairo_toy_font_face_create("monospace", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_matrix_t size, identity;
    cairo_matrix_init_scale(&size, 1000, 1000);
    cairo_matrix_init_identity(&identity);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_scaled_font_t* scaled = cairo_scaled_font_create(f.face, &size, &identity, options);
    for (int code = 0; code < 256; ++code) {
        appendCp437AsUtf8(f.utf8[code], uint8_t(code), false);
        cairo_glyph_t* glyphs = nullptr;
        int count = 0;
        if (cairo_scaled_font_text_to_glyphs(scaled, 0, 0, f.utf8[code].data(), int(f.utf8[code].size()), &glyphs,
                                             &count, nullptr, nullptr, nullptr) == CAIRO_STATUS_SUCCESS &&
            count > 0)
            f.glyph[code] = glyphs[0].index;
        cairo_glyph_free(glyphs);
    }
    cairo_glyph_t zero{f.glyph['0'], 0, 0};
    cairo_text_extents_t extents;
    cairo_scaled_font_glyph_extents(scaled, &zero, 1, &extents);
    if (extents.x_advance > 0) f.advance = extents.x_advance / 1000;
    cairo_scaled_font_destroy(scaled);
    cairo_font_options_destroy(options);
}

// Found at the first printout and kept for the process.
const std::array<PrintFace, 2>& printFaces() {
    static const std::array<PrintFace, 2> faces = [] {
        std::array<PrintFace, 2> f;
        loadFace(f[0], FONT_PATTERNS[0]);
        loadFace(f[1], FONT_PATTERNS[1]);
        return f;
    }();
    return faces;
}

double points(int32_t units) { return units * POINTS_PER_UNIT; }

}  // namespace

struct PdfPrintout::Document {
    int fd = -1;
    int error = 0;
    SheetLayout layout{};
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;
    std::string pending;   // what cairo has produced since the last sheet was written out
    off_t written = 0;     // bytes of the document in the file
    int pages = 0;
    int glyphsUsed = 0;
    std::array<std::array<bool, 256>, 2> used{};   // [face][code]: a glyph the fonts' subsets carry

    // The glyphs of one run of characters on a line in one face and pitch.
    std::vector<cairo_glyph_t> glyphs;
    std::vector<cairo_text_cluster_t> clusters;
    std::string text;

    static cairo_status_t collect(void* closure, const unsigned char* data, unsigned int length) {
        static_cast<Document*>(closure)->pending.append(reinterpret_cast<const char*>(data), length);
        return CAIRO_STATUS_SUCCESS;
    }

    bool flush() {
        std::size_t done = 0;
        while (error == 0 && done < pending.size()) {
            ssize_t n = ::write(fd, pending.data() + done, pending.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) error = n < 0 ? errno : EIO;
            else done += std::size_t(n);
        }
        written += off_t(done);
        pending.clear();
        return error == 0;
    }

    bool holdRoom() {
        if (error) return false;
        off_t end = END_BYTES + glyphsUsed * END_BYTES_PER_GLYPH + pages * END_BYTES_PER_PAGE;
        if (::holdRoom(fd, written, end) == RoomHeld::refused) error = errno;
        return error == 0;
    }

    void drawRun(const PrintFace& face, Pitch pitch) {
        if (glyphs.empty()) return;
        cairo_matrix_t m;
        cairo_matrix_init_scale(&m, points(int32_t(pitch)) / face.advance, FONT_HEIGHT);
        cairo_set_font_face(cr, face.face);
        cairo_set_font_matrix(cr, &m);
        cairo_show_text_glyphs(cr, text.data(), int(text.size()), glyphs.data(), int(glyphs.size()),
                               clusters.data(), int(clusters.size()), cairo_text_cluster_flags_t(0));
        glyphs.clear();
        clusters.clear();
        text.clear();
    }

    void drawSheet(const PrintedSheet& sheet) {
        const auto& faces = printFaces();
        cairo_set_source_rgb(cr, 0, 0, 0);
        // Runs of one line, face and pitch go out in one call; a change of
        // any of them starts the next run.
        const PrintedChar* runStart = nullptr;
        for (const PrintedChar& c : sheet.chars) {
            bool bold = c.style & printStyle::bold;
            if (runStart && (c.y != runStart->y || c.pitch != runStart->pitch ||
                             bold != bool(runStart->style & printStyle::bold))) {
                drawRun(faces[runStart->style & printStyle::bold ? 1 : 0], runStart->pitch);
                runStart = nullptr;
            }
            if (c.code == ' ') continue;   // underlined blanks carry only their line
            if (!runStart) runStart = &c;
            const PrintFace& face = faces[bold ? 1 : 0];
            if (!used[bold][c.code]) {
                used[bold][c.code] = true;
                ++glyphsUsed;
            }
            glyphs.push_back({face.glyph[c.code], points(layout.left + c.x), points(layout.top + c.y + BASELINE)});
            const std::string& utf8 = face.utf8[c.code];
            clusters.push_back({int(utf8.size()), 1});
            text += utf8;
        }
        if (runStart) drawRun(faces[runStart->style & printStyle::bold ? 1 : 0], runStart->pitch);

        bool anyUnderline = false;
        for (const PrintedChar& c : sheet.chars) {
            if (!(c.style & printStyle::underline)) continue;
            cairo_rectangle(cr, points(layout.left + c.x), points(layout.top + c.y + BASELINE + UNDERLINE_BELOW),
                            points(int32_t(c.pitch)), UNDERLINE_THICKNESS);
            anyUnderline = true;
        }
        if (anyUnderline) cairo_fill(cr);
    }
};

PdfPrintout::PdfPrintout(int fd, PaperSize paper) : doc_(std::make_unique<Document>()) {
    doc_->fd = fd;
    doc_->layout = sheetLayout(paper);
    doc_->surface = cairo_pdf_surface_create_for_stream(&Document::collect, doc_.get(), doc_->layout.widthPoints,
                                                        doc_->layout.heightPoints);
    cairo_pdf_surface_set_metadata(doc_->surface, CAIRO_PDF_METADATA_TITLE, TITLE);
    cairo_pdf_surface_set_metadata(doc_->surface, CAIRO_PDF_METADATA_CREATOR, CREATOR);
    doc_->cr = cairo_create(doc_->surface);
}

PdfPrintout::~PdfPrintout() {
    cairo_destroy(doc_->cr);
    cairo_surface_destroy(doc_->surface);
}

bool PdfPrintout::holdRoomForTheEnd() { return doc_->holdRoom(); }

bool PdfPrintout::addSheet(const PrintedSheet& sheet) {
    if (doc_->error) return false;
    doc_->drawSheet(sheet);
    cairo_show_page(doc_->cr);
    ++doc_->pages;
    return doc_->flush() && doc_->holdRoom();
}

bool PdfPrintout::finish() {
    cairo_surface_finish(doc_->surface);
    if (cairo_surface_status(doc_->surface) != CAIRO_STATUS_SUCCESS && doc_->error == 0) doc_->error = EIO;
    bool written = doc_->flush();
    releaseRoom(doc_->fd);
    return written;
}

int PdfPrintout::writeError() const { return doc_->error; }
