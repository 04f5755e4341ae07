// A print job's sheets as a PDF document: each character drawn at its
// cell in the system's monospaced font (found through fontconfig), the
// PC character set mapped to Unicode so that box characters and accents
// print and the text can be searched. The only file that uses cairo.
// Each sheet goes to the file as it is added, and cairo keeps little of it
// (some hundred bytes a page), so a long job costs no more memory than a
// short one; what a document needs at its end (the fonts, the page tree)
// is held on the disk as the sheets come, so that the end cannot meet a
// full disk. Depends on platform/safe_files.h; allocates the document's
// state while it is open.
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

    // Holds the disk's room for the document's end: false when the disk
    // or the file-size limit cannot give it. addSheet holds it again for
    // each sheet; call it once before the first.
    bool holdRoomForTheEnd();
    // False once anything could not be written, or the room for the end
    // could not be held; writeError() says why.
    bool addSheet(const PrintedSheet& sheet);
    // Writes the rest of the document and gives back the room not used.
    bool finish();
    int writeError() const;   // errno of the first failed write, 0 when none failed

private:
    struct Document;
    std::unique_ptr<Document> doc_;
};
