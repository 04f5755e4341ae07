// A print job's sheets as a PDF document: each character drawn at its
// cell in the system's monospaced font (found through fontconfig), the
// PC character set mapped to Unicode so that box characters and accents
// print and the text can be searched. The only file that uses cairo.
// Allocates the document's state while it is open.
#pragma once

#include <memory>

#include "devices/escp.h"

class PdfPrintout {
public:
    // The document goes to fd, which the caller keeps open and closes; each
    // sheet is written out as it is added.
    PdfPrintout(int fd, PaperSize paper);
    ~PdfPrintout();
    PdfPrintout(const PdfPrintout&) = delete;
    PdfPrintout& operator=(const PdfPrintout&) = delete;

    // False once anything could not be written; writeError() says why.
    bool addSheet(const PrintedSheet& sheet);
    // Writes the rest of the document.
    bool finish();
    int writeError() const;   // errno of the first failed write, 0 when none failed

private:
    struct Document;
    std::unique_ptr<Document> doc_;
};
