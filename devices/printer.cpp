// The printer behind LPT1: its status, the raw file, and the print jobs of
// the PDF and queue printers with the rules that end them.
#include "devices/printer.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "devices/escp.h"
#include "devices/pdf_printout.h"
#include "devices/print_spooler.h"
#include "platform/machine.h"

namespace {

// The status byte. Bits 0, 3 and 5 are what programs look at to decide
// that the printer cannot print.
namespace statusBit {
constexpr uint8_t timeOut = 0x01;
constexpr uint8_t ioError = 0x08;
constexpr uint8_t selected = 0x10;
constexpr uint8_t outOfPaper = 0x20;
constexpr uint8_t notBusy = 0x80;
}  // namespace statusBit

constexpr uint8_t READY = statusBit::notBusy | statusBit::selected;
constexpr uint8_t NOT_SELECTED = statusBit::timeOut | statusBit::ioError;   // off line: nothing answers
constexpr uint8_t OUT_OF_PAPER = statusBit::outOfPaper | statusBit::ioError;
constexpr uint8_t IO_ERROR = statusBit::selected | statusBit::ioError;

// A form feed followed by this much silence ends a job.
constexpr uint64_t JOB_END_SILENCE = 2ull * kPitHz;

constexpr char DATED_NAME_PREFIX[] = "zbmenu-";
constexpr char PDF_EXTENSION[] = ".pdf";
constexpr int MAX_NAME_TRIES = 1000;   // same-second jobs get -2, -3, ...
constexpr char JOB_TITLE[] = "Z.B. Menu printout";
constexpr char TEMP_PATTERN[] = "zbmenu-print-XXXXXX";

void report(const std::string& message) { std::fprintf(stderr, "zbmenu: printer: %s\n", message.c_str()); }

// A full disk is what running out of paper is to a file.
uint8_t statusForErrno(int error) { return error == ENOSPC || error == EDQUOT ? OUT_OF_PAPER : IO_ERROR; }

bool isDirectory(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string folderOf(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Whether files can be made in a folder, or a file written: the file
// itself when it exists, else the folder it would be made in. errno says
// why not.
bool canCreateIn(const std::string& folder) {
    struct stat st{};
    if (::stat(folder.c_str(), &st) != 0) return false;
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return false;
    }
    return ::access(folder.c_str(), W_OK | X_OK) == 0;
}

bool canWrite(const std::string& path) {
    if (isDirectory(path)) {
        errno = EISDIR;
        return false;
    }
    if (::access(path.c_str(), F_OK) == 0) return ::access(path.c_str(), W_OK) == 0;
    return canCreateIn(folderOf(path));
}

// "report.pdf", then "report-2.pdf", "report-3.pdf": the job's number
// goes before the extension, or at the end.
std::string numberedName(const std::string& path, int number) {
    if (number <= 1) return path;
    std::size_t slash = path.find_last_of('/');
    std::size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot == slash + 1)
        return path + "-" + std::to_string(number);
    return path.substr(0, dot) + "-" + std::to_string(number) + path.substr(dot);
}

std::string temporaryFolder() {
    const char* tmp = std::getenv("TMPDIR");
    // A relative folder would give lp a name it could take for an option.
    return tmp && tmp[0] == '/' ? tmp : "/tmp";
}

// One print job of the pdf and lp printers, from its first byte to its end.
struct PrintJob {
    int depth = 0;                     // the exec depth of the program that printed it
    uint64_t lastByte = 0;             // the session's clock at its last byte
    int fd = -1;                       // the document's file, open from the first output on
    std::string path;                  // the PDF (pdf), or a temporary file for the queue (lp)
    std::unique_ptr<PdfPrintout> pdf;
};

class Printer final : public PrinterDevice {
public:
    explicit Printer(Machine& m) : m_(m), escp_(m.settings.paper) {}
    ~Printer() override {
        // The session's end ends the job in progress. Nothing may escape a
        // destructor; what fails is reported and dropped.
        try {
            if (job_) endJob();
            if (rawFd_ >= 0) ::close(rawFd_);
        } catch (...) {
        }
    }

    uint8_t initialise() override {
        endJobIfSilent();
        // The init line resets the printer and takes it out of an error.
        clearFault();
        escp_.initialise();
        probe();
        return current();
    }

    uint8_t printChar(uint8_t code) override {
        endJobIfSilent();
        if (fault_) return fault_;
        if (backend() == PrinterBackend::raw) return printRaw(code);
        if (!job_) beginJob();
        if (fault_) return fault_;
        job_->lastByte = m_.elapsedClocks();
        escp_.feed(code);
        if (!job_->pdf && escp_.anyOutput()) openOutput();
        writeSheets();
        return current();
    }

    uint8_t status() override {
        endJobIfSilent();
        if (!job_ && !probed_) probe();
        return current();
    }

    void clockCheck() override { endJobIfSilent(); }

    void programEnded(int execDepth) override {
        if (job_ && job_->depth >= execDepth) endJob();
        if (fault_ && faultDepth_ >= execDepth) clearFault();
        if (backend() == PrinterBackend::raw && rawFd_ >= 0) {
            ::close(rawFd_);
            rawFd_ = -1;
        }
    }

private:
    PrinterBackend backend() const { return m_.settings.printer; }
    const std::string& target() const { return m_.settings.printerPath; }
    uint8_t current() const { return fault_ ? fault_ : READY; }

    void setFault(uint8_t status, const std::string& why) {
        if (!fault_) report(why);
        fault_ = status;
        faultDepth_ = m_.dos.execDepth;
    }
    void clearFault() { fault_ = 0; }
    void cannotWrite(uint8_t status, const std::string& path, int error) {
        setFault(status, "cannot write " + path + ": " + std::strerror(error));
    }

    // Whether the printer could print now; a failure takes it off line.
    void probe() {
        probed_ = true;
        switch (backend()) {
        case PrinterBackend::raw:
            if (!canWrite(target())) cannotWrite(IO_ERROR, target(), errno);
            break;
        case PrinterBackend::pdf: {
            bool folder = pdfTargetIsFolder();
            std::string where = folder ? pdfFolder() : numberedName(target(), jobNumber_ + 1);
            if (!(folder ? canCreateIn(where) : canWrite(where))) cannotWrite(IO_ERROR, where, errno);
            break;
        }
        case PrinterBackend::lp: {
            SpoolAnswer a = spoolerReady(target());
            if (!a.ok) setFault(NOT_SELECTED, "the print queue does not take jobs: " + a.message);
            break;
        }
        case PrinterBackend::none: break;
        }
    }

    // ---- raw

    uint8_t printRaw(uint8_t code) {
        if (rawFd_ < 0) rawFd_ = ::open(target().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (rawFd_ < 0) {
            cannotWrite(IO_ERROR, target(), errno);
            return fault_;
        }
        ssize_t n;
        do n = ::write(rawFd_, &code, 1);
        while (n < 0 && errno == EINTR);
        if (n != 1) {
            int error = n < 0 ? errno : EIO;
            ::close(rawFd_);
            rawFd_ = -1;
            cannotWrite(statusForErrno(error), target(), error);
        }
        return current();
    }

    // ---- jobs of the pdf and lp printers

    void beginJob() {
        if (!probed_) probe();
        if (fault_) return;
        job_.emplace();
        job_->depth = m_.dos.execDepth;
        ++jobNumber_;
    }

    bool pdfTargetIsFolder() const { return target().empty() || isDirectory(target()); }
    std::string pdfFolder() const { return target().empty() ? "." : target(); }

    // The job's first output opens its file: a named file (numbered from
    // the session's second job on), or a new file named by the date and
    // time, which never replaces one that is there.
    void openOutput() {
        PrintJob& j = *job_;
        if (backend() == PrinterBackend::lp) {
            std::string pattern = temporaryFolder() + "/" + TEMP_PATTERN;
            j.fd = ::mkostemp(pattern.data(), O_CLOEXEC);
            j.path = pattern;
        } else if (pdfTargetIsFolder()) {
            DateTime t = m_.now();
            char stamp[32];
            std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d-%02d%02d%02d", t.year, t.month, t.day, t.hour,
                          t.minute, t.second);
            std::string base = pdfFolder() + "/" + DATED_NAME_PREFIX + stamp + PDF_EXTENSION;
            for (int n = 1; n <= MAX_NAME_TRIES && j.fd < 0; ++n) {
                j.path = numberedName(base, n);
                j.fd = ::open(j.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
                if (j.fd < 0 && errno != EEXIST) break;
            }
        } else {
            j.path = numberedName(target(), jobNumber_);
            j.fd = ::open(j.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        }
        if (j.fd < 0) {
            int error = errno;
            return failJob(statusForErrno(error), error);
        }
        j.pdf = std::make_unique<PdfPrintout>(j.fd, m_.settings.paper);
    }

    void writeSheets() {
        while (escp_.sheetReady()) {
            PrintedSheet sheet = escp_.takeSheet();
            if (job_ && job_->pdf && !job_->pdf->addSheet(sheet))
                return failJob(statusForErrno(job_->pdf->writeError()), job_->pdf->writeError());
        }
    }

    // The job cannot be printed: what it made is thrown away and the
    // printer goes off line.
    void failJob(uint8_t status, int error) {
        std::string path = job_->path.empty() ? target() : job_->path;
        discardJob();
        cannotWrite(status, path, error);
    }

    void discardJob() {
        escp_.endJob();
        while (escp_.sheetReady()) escp_.takeSheet();
        if (job_->fd >= 0) {
            job_->pdf.reset();
            ::close(job_->fd);
            ::unlink(job_->path.c_str());
        }
        job_.reset();
        probed_ = false;
    }

    void endJobIfSilent() {
        if (job_ && escp_.sheetJustEjected() && m_.elapsedClocks() - job_->lastByte >= JOB_END_SILENCE) endJob();
    }

    void endJob() {
        escp_.endJob();
        writeSheets();
        if (!job_) return;   // the last sheet could not be written
        PrintJob& j = *job_;
        if (!j.pdf) {   // nothing was printed: no document
            job_.reset();
            probed_ = false;
            return;
        }
        bool written = j.pdf->finish();
        int error = j.pdf->writeError();
        j.pdf.reset();
        if (::close(j.fd) != 0 && written) {
            written = false;
            error = errno;
        }
        j.fd = -1;
        if (!written) {
            ::unlink(j.path.c_str());
            std::string path = j.path;
            job_.reset();
            probed_ = false;
            cannotWrite(statusForErrno(error), path, error);
            return;
        }
        if (backend() == PrinterBackend::lp) {
            SpoolAnswer a = spoolFile(target(), j.path, JOB_TITLE);
            ::unlink(j.path.c_str());
            if (a.ok) report("sent to the print queue: " + a.message);
            else setFault(NOT_SELECTED, "the print queue refused the job: " + a.message);
        } else {
            report("printed to " + j.path);
        }
        job_.reset();
        probed_ = false;
    }

    Machine& m_;
    EscpInterpreter escp_;   // the printer's state lasts the session, as a printer's does
    std::optional<PrintJob> job_;
    int jobNumber_ = 0;
    bool probed_ = false;    // looked at since the last job ended
    uint8_t fault_ = 0;      // the error status while off line, 0 when ready
    int faultDepth_ = 0;     // the exec depth of the program that met it
    int rawFd_ = -1;         // the raw printer's file, open from its first byte on
};

}  // namespace

void fitPrinter(Machine& m) {
    if (m.settings.printer == PrinterBackend::none) return;
    m.printer.device = std::make_unique<Printer>(m);
}
