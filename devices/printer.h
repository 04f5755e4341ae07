// The printers that can stand behind the first parallel port, as the
// session's settings choose them:
//   - raw: every byte appended unchanged to a host file;
//   - pdf: the bytes read as ESC/P (devices/escp.h) and each print job
//     laid out as a PDF document (devices/pdf_printout.h), in a named
//     file, or in a file named by the date and time in a folder; the
//     document is written beside it and takes the name only when whole,
//     so a job that fails or is killed leaves the file that was there;
//   - lp: the same PDF handed to the host's print queue
//     (devices/print_spooler.h);
//   - none: nothing is fitted, and the firmware reports nothing there.
//
// A print job begins with its first byte and ends when the program that
// printed it ends, when a form feed has been followed by two seconds
// without a byte (on the session's clock, so a headless session ends it
// on a scripted wait), or when the session ends.
//
// The status byte is the firmware's: ready (selected, not busy), or an
// error with bit 3 set: not selected (no scheduler, or a queue that
// refuses jobs), out of paper (a full disk, or the host's file-size limit)
// or an I/O error (a file that cannot be written). The room a job's file
// will need is held on the disk before the bytes that need it are taken,
// so that a full disk is met on the byte that ran out of it, while the
// program is still printing. An error keeps the printer off line until it
// is initialised again or the program that met it ends; its cause is
// reported on the host's standard error.
//
// Depends on the machine's clock and exec depth and on
// platform/safe_files.h; allocates the raw printer's 64 KiB buffer with
// the printer, and the job's sheets and document while a job is open.
#pragma once

struct Machine;

// Called when the session builds its machine: fits the printer its
// settings name, if any.
void fitPrinter(Machine& m);
