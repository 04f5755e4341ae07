// The printer behind LPT1: its status, the raw file, and the print jobs of
// the PDF and queue printers with the rules that end them.
//
// The raw file is appended to in place, never copied: its old bytes are
// never written, so nothing can harm them, and a file of any size costs
// nothing more to print to. The bytes go out 64 KiB at a time, each
// buffer's room on the disk held before its first byte is taken; where
// it cannot be held (a disk or a file-size limit near its end, a device, a
// file system that holds no room) each byte is written as it comes, so the
// program still learns of the full disk on the byte that did not fit.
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
#include <utility>
#include <vector>

#include "devices/escp.h"
#include "devices/pdf_printout.h"
#include "devices/print_spooler.h"
#include "platform/machine.h"
#include "platform/safe_files.h"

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
// A job's document while it is written: ".zbmenu-print.PID.N.new" beside
// where it goes (platform/safe_files.h), or in the temporary folder for
// the print queue.
constexpr char JOB_FILE[] = "zbmenu-print";
constexpr mode_t JOB_FILE_MODE = 0644;
constexpr std::size_t RAW_BUFFER_BYTES = 64 * 1024;

void report(const std::string& message) { std::fprintf(stderr, "zbmenu: printer: %s\n", message.c_str()); }

// A full disk is what running out of paper is to a file, and so is the
// size the host lets a file grow to.
uint8_t statusForErrno(int error) {
    return error == ENOSPC || error == EDQUOT || error == EFBIG ? OUT_OF_PAPER : IO_ERROR;
}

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

// Where a document named path is written: a link's target, since the
// user's link should keep leading to the printout.
std::string placeOf(const std::string& path) {
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) return path;
    std::string place = real;
    std::free(real);
    return place;
}

// A device or a pipe is written as it is; only a file is replaced.
bool writtenInPlace(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

// A named document replaces the file there, which the folder must allow;
// a file the user made read-only is not replaced.
bool canReplace(const std::string& path) {
    if (!canWrite(path)) return false;
    std::string place = placeOf(path);
    return writtenInPlace(place) || canCreateIn(folderOf(place));
}

bool writeAll(int fd, const uint8_t* bytes, std::size_t size, int& error) {
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = ::write(fd, bytes + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = n < 0 ? errno : EIO;
            return false;
        }
        done += std::size_t(n);
    }
    return true;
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

std::string jobFileIn(const std::string& folder) { return folder + "/" + JOB_FILE; }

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
    std::string temp;                  // the document until it is whole, or empty when written in place
    std::string path;                  // pdf: where it goes (a dated name: its first choice); lp: empty
    std::string place;                 // the file path names, links followed
    bool dated = false;                // path is a dated name, never to replace a file
    std::unique_ptr<PdfPrintout> pdf;
};

class Printer final : public PrinterDevice {
public:
    explicit Printer(Machine& m) : m_(m), escp_(m.settings.paper) {
        if (backend() == PrinterBackend::raw) rawBuffer_.reserve(RAW_BUFFER_BYTES);
    }
    ~Printer() override {
        // The session's end ends the job in progress. Nothing may escape a
        // destructor; what fails is reported and dropped.
        try {
            if (job_) endJob();
            closeRaw();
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
        if (!rawBuffer_.empty()) flushRaw();
        if (!job_ && !probed_) probe();
        return current();
    }

    // The raw printer's buffer goes out while the program waits, or asks
    // how the printer is, so the file is there to read by then.
    void clockCheck() override {
        endJobIfSilent();
        if (!rawBuffer_.empty()) flushRaw();
    }

    void programEnded(int execDepth) override {
        if (job_ && job_->depth >= execDepth) endJob();
        if (backend() == PrinterBackend::raw) closeRaw();
        if (fault_ && faultDepth_ >= execDepth) clearFault();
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
            if (!(folder ? canCreateIn(where) : canReplace(where))) cannotWrite(IO_ERROR, where, errno);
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
        if (rawFd_ < 0 && !openRaw()) return fault_;
        if (rawBuffer_.empty() && !rawWriteThrough_) holdRawRoom();
        if (rawWriteThrough_) {
            int error = 0;
            if (!writeAll(rawFd_, &code, 1, error)) return rawFailed(error);
            rawEnd_ += 1;
            return current();
        }
        rawBuffer_.push_back(code);
        if (rawBuffer_.size() == RAW_BUFFER_BYTES) flushRaw();
        return current();
    }

    bool openRaw() {
        do rawFd_ = ::open(target().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        while (rawFd_ < 0 && errno == EINTR);
        if (rawFd_ < 0) {
            cannotWrite(IO_ERROR, target(), errno);
            return false;
        }
        struct stat st{};
        rawEnd_ = ::fstat(rawFd_, &st) == 0 ? st.st_size : 0;
        rawWriteThrough_ = false;
        return true;
    }

    // A buffer's worth of room, or each byte as it comes until the file
    // is closed: a disk that has not the room now will not have it soon.
    void holdRawRoom() {
        if (holdRoom(rawFd_, rawEnd_, off_t(RAW_BUFFER_BYTES)) != RoomHeld::held) rawWriteThrough_ = true;
    }

    void flushRaw() {
        int error = 0;
        bool written = writeAll(rawFd_, rawBuffer_.data(), rawBuffer_.size(), error);
        rawEnd_ += off_t(rawBuffer_.size());
        rawBuffer_.clear();
        if (!written) rawFailed(error);
    }

    uint8_t rawFailed(int error) {
        rawBuffer_.clear();
        releaseRoom(rawFd_);
        ::close(rawFd_);
        rawFd_ = -1;
        cannotWrite(statusForErrno(error), target(), error);
        return fault_;
    }

    // The bytes taken are on the disk when the file is closed.
    void closeRaw() {
        if (rawFd_ < 0) return;
        if (!rawBuffer_.empty()) flushRaw();
        if (rawFd_ < 0) return;   // the last bytes could not be written
        if (::fsync(rawFd_) != 0 && errno != EINVAL && errno != EROFS)
            report("cannot write " + target() + ": " + std::strerror(errno));
        releaseRoom(rawFd_);
        ::close(rawFd_);
        rawFd_ = -1;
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

    // The job's first output opens its file: beside the named file
    // (numbered from the session's second job on), beside the name of the
    // date and time in the folder, or in the temporary folder for the
    // queue; a device or a pipe named is written as it is. What killed
    // jobs of this printer left in that folder goes first.
    void openOutput() {
        PrintJob& j = *job_;
        std::string folder;
        mode_t mode = JOB_FILE_MODE;
        struct stat old{};
        bool replacing = false;
        if (backend() == PrinterBackend::lp) {
            folder = temporaryFolder();
            mode = 0600;   // the printout is the user's alone until the queue has it
        } else if (pdfTargetIsFolder()) {
            DateTime t = m_.now();
            char stamp[32];
            std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d-%02d%02d%02d", t.year, t.month, t.day, t.hour,
                          t.minute, t.second);
            folder = pdfFolder();
            j.path = folder + "/" + DATED_NAME_PREFIX + stamp + PDF_EXTENSION;
            j.place = j.path;
            j.dated = true;
        } else {
            j.path = numberedName(target(), jobNumber_);
            j.place = placeOf(j.path);
            folder = folderOf(j.place);
            replacing = ::stat(j.place.c_str(), &old) == 0;
        }
        if (!j.dated && !j.place.empty() && writtenInPlace(j.place)) {
            do j.fd = ::open(j.place.c_str(), O_WRONLY | O_CLOEXEC);
            while (j.fd < 0 && errno == EINTR);
        } else {
            removeStaleReplacements(folder, JOB_FILE);
            j.fd = createReplacementFile(jobFileIn(folder), mode, j.temp);
            // The new document keeps what the user let others do with the old.
            if (j.fd >= 0 && replacing) ::fchmod(j.fd, old.st_mode & 0666);
        }
        if (j.fd < 0) {
            int error = errno;
            return failJob(statusForErrno(error), error);
        }
        j.pdf = std::make_unique<PdfPrintout>(j.fd, m_.settings.paper);
        if (!j.pdf->holdRoomForTheEnd()) failJob(statusForErrno(j.pdf->writeError()), j.pdf->writeError());
    }

    void writeSheets() {
        while (escp_.sheetReady()) {
            PrintedSheet sheet = escp_.takeSheet();
            if (job_ && job_->pdf && !job_->pdf->addSheet(sheet))
                return failJob(statusForErrno(job_->pdf->writeError()), job_->pdf->writeError());
        }
    }

    // The job cannot be printed: what it made is thrown away, the file it
    // was to replace stays as it was, and the printer goes off line.
    void failJob(uint8_t status, int error) {
        std::string path = !job_->path.empty() ? job_->path : !job_->temp.empty() ? job_->temp : target();
        discardJob();
        cannotWrite(status, path, error);
    }

    // A job that failed printed no document: the next one takes its
    // number, and with it the name the user asked for.
    void discardJob() {
        --jobNumber_;
        escp_.endJob();
        while (escp_.sheetReady()) escp_.takeSheet();
        job_->pdf.reset();
        if (job_->fd >= 0) ::close(job_->fd);
        if (!job_->temp.empty()) ::unlink(job_->temp.c_str());
        job_.reset();
        probed_ = false;
    }

    void endJobIfSilent() {
        if (job_ && escp_.sheetJustEjected() && m_.elapsedClocks() - job_->lastByte >= JOB_END_SILENCE) endJob();
    }

    // The document is finished and on the disk before it takes its name.
    bool finishDocument(int& error) {
        PrintJob& j = *job_;
        bool written = j.pdf->finish();
        error = j.pdf->writeError();
        j.pdf.reset();
        if (written && ::fsync(j.fd) != 0 && errno != EINVAL && errno != EROFS) {
            written = false;
            error = errno;
        }
        if (::close(std::exchange(j.fd, -1)) != 0 && written) {
            written = false;
            error = errno;
        }
        return written;
    }

    // A dated name is never taken from a file that is there: the next
    // number is.
    bool putDocumentInPlace(std::string& placed, int& error) {
        PrintJob& j = *job_;
        if (j.temp.empty()) {
            placed = j.path;
            return true;
        }
        bool done = false;
        if (j.dated) {
            for (int n = 1; n <= MAX_NAME_TRIES && !done; ++n) {
                placed = numberedName(j.path, n);
                done = putReplacementInPlaceNew(j.temp, placed);
                if (!done && errno != EEXIST) break;
            }
        } else {
            placed = j.path;
            done = putReplacementInPlace(j.temp, j.place);
        }
        if (!done) {
            error = errno;
            return false;
        }
        j.temp.clear();
        return true;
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
        int error = 0;
        std::string placed;
        if (!finishDocument(error) || (backend() != PrinterBackend::lp && !putDocumentInPlace(placed, error))) {
            std::string path = j.path.empty() ? j.temp : j.path;
            discardJob();
            cannotWrite(statusForErrno(error), path, error);
            return;
        }
        if (backend() == PrinterBackend::lp) {
            SpoolAnswer a = spoolFile(target(), j.temp, JOB_TITLE);
            ::unlink(j.temp.c_str());
            if (a.ok) tell("sent to the print queue: " + a.message);
            else setFault(NOT_SELECTED, "the print queue refused the job: " + a.message);
        } else {
            tell("printed to " + placed);
        }
        job_.reset();
        probed_ = false;
    }

    // A finished job is news for the window's title too, not only for the
    // terminal the session may have been started from.
    void tell(const std::string& message) {
        report(message);
        if (m_.host) m_.host->deviceNotice("printer: " + message);
    }

    Machine& m_;
    EscpInterpreter escp_;   // the printer's state lasts the session, as a printer's does
    std::optional<PrintJob> job_;
    int jobNumber_ = 0;
    bool probed_ = false;    // looked at since the last job ended
    uint8_t fault_ = 0;      // the error status while off line, 0 when ready
    int faultDepth_ = 0;     // the exec depth of the program that met it
    int rawFd_ = -1;         // the raw printer's file, open from its first byte to the program's end
    off_t rawEnd_ = 0;       // where its next byte goes
    bool rawWriteThrough_ = false;    // no room held: each byte written as it comes
    std::vector<uint8_t> rawBuffer_;  // bytes taken and not yet written, at most RAW_BUFFER_BYTES
};

}  // namespace

void fitPrinter(Machine& m) {
    if (m.settings.printer == PrinterBackend::none) return;
    m.printer.device = std::make_unique<Printer>(m);
}
