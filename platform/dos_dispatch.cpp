// DOS's INT 21h dispatcher and the functions that are calls into other
// parts of the kernel (the console, the files, the drives, the devices):
// one table of what this DOS offers, each row a function (or subfunction)
// with its routine, its name and the registers it hands back. As DOS's
// own dispatcher saves the caller's registers, this one puts back every
// register a row does not return, so no routine can change one behind
// the caller's back; the same table names the functions a program calls
// that this DOS lacks, told once each on standard error. Also the calls
// that are the kernel's own state: version, vectors, BREAK and verify.
// Depends on every part of the kernel; allocates nothing of its own
// beyond the names of the calls already told.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/dos_kernel.h"
#include "platform/dos_services.h"
#include "platform/machine.h"

// ---------------------------------------------------------------- the dispatcher's helpers

std::string readAsciiz(Machine& m, uint16_t segment, uint16_t offset) {
    std::string s;
    for (uint32_t i = 0; i < 128; ++i) {
        uint8_t c = m.read8(linearAddress(segment, uint16_t(offset + i)));
        if (!c) break;
        s.push_back(char(c));
    }
    return s;
}

void writeAsciiz(Machine& m, uint16_t segment, uint16_t offset, std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) m.write8(linearAddress(segment, uint16_t(offset + i)), uint8_t(text[i]));
    m.write8(linearAddress(segment, uint16_t(offset + text.size())), 0);
}

void setResult(CpuRegisters& r, const DosResult& d) {
    r.carry = d.carry;
    r.ax = d.ax;
    if (d.carry) machine().dos.lastError = d.ax;
}

void failWith(CpuRegisters& r, uint16_t error) { setResult(r, {true, error}); }

// ---------------------------------------------------------------- the kernel's own state

DosVersion dosGetVersion() {
    Machine& m = machine();
    return {m.settings.dosMajor, m.settings.dosMinor};
}

FarPtr dosGetVector(uint8_t n) { return machine().vector(n); }

void dosSetVector(uint8_t n, FarPtr handler) { machine().setVector(n, handler); }

bool dosGetBreakFlag() { return machine().dos.breakChecking; }
void dosSetBreakFlag(bool on) { machine().dos.breakChecking = on; }
bool dosGetVerifyFlag() { return machine().dos.verifyWrites; }
void dosSetVerifyFlag(bool on) { machine().dos.verifyWrites = on; }

DosResult dosTrueName(std::string_view name, std::string& out) {
    ResolvedPath p = resolveDosPath(name, PathUse::newFile);
    if (p.error) return {true, p.error};
    out = p.dosPath;
    return {};
}

namespace {

// ---------------------------------------------------------------- the console

void readCharEcho(Machine&, CpuRegisters& r) { r.setAl(dosReadCharEcho()); }

// DL the character -> AL the same, as DOS leaves it.
void writeChar(Machine&, CpuRegisters& r) {
    dosWriteChar(uint8_t(r.dx));
    r.setAl(uint8_t(r.dx));
}

// -> AL a character from AUX, where nothing is attached.
void auxInput(Machine&, CpuRegisters& r) {
    uint8_t c = 0;
    dosRead(3, &c, 1);
    r.setAl(c);
}

void auxOutput(Machine&, CpuRegisters& r) {
    uint8_t c = uint8_t(r.dx);
    dosWrite(3, &c, 1);
}

void printerOutput(Machine&, CpuRegisters& r) {
    uint8_t c = uint8_t(r.dx);
    dosWrite(4, &c, 1);
}

// DL FFh: input, ZF clear with AL the character, ZF set with AL 0 when
// none; any other DL goes out, and AL is it.
void directConsole(Machine&, CpuRegisters& r) {
    if (uint8_t(r.dx) != 0xFF) {
        dosDirectOutput(uint8_t(r.dx));
        r.setAl(uint8_t(r.dx));
        return;
    }
    uint8_t c = 0;
    r.zero = !dosDirectInput(&c);
    r.setAl(c);
}

void rawInput(Machine&, CpuRegisters& r) { r.setAl(dosReadCharSilent(false)); }

void inputNoEcho(Machine&, CpuRegisters& r) { r.setAl(dosReadCharSilent(true)); }

// DS:DX the text, ended by "$" -> AL the "$".
void printString(Machine& m, CpuRegisters& r) {
    std::string text;
    for (uint32_t i = 0; i < 0x10000; ++i) {
        char c = char(m.read8(linearAddress(r.ds, uint16_t(r.dx + i))));
        text.push_back(c);
        if (c == '$') break;
    }
    if (text.empty() || text.back() != '$') text.push_back('$');
    dosPrintString(text.c_str());
    r.setAl('$');
}

void bufferedInput(Machine& m, CpuRegisters& r) { dosBufferedInput(m.at(r.ds, r.dx)); }

void inputStatus(Machine&, CpuRegisters& r) { r.setAl(dosInputStatus() ? 0xFF : 0x00); }

// The keys typed ahead dropped, then AL's function (01h, 06h, 07h, 08h,
// 0Ah) as that function's own call, its contract with it.
void flushThenInput(Machine&, CpuRegisters& r) {
    dosFlushInput();
    uint8_t then = r.al();
    if (then != 0x01 && then != 0x06 && then != 0x07 && then != 0x08 && then != 0x0A) {
        r.setAl(0);
        return;
    }
    r.setAh(then);
    dosInterrupt(r);
    r.setAh(0x0C);
}

// ---------------------------------------------------------------- drives and the FCB calls

void diskReset(Machine&, CpuRegisters&) {}   // the host writes through

// DL the drive (0 = A) -> AL the letters there are.
void selectDisk(Machine&, CpuRegisters& r) { r.setAl(dosSelectDisk(uint8_t(r.dx))); }

void currentDrive(Machine&, CpuRegisters& r) { r.setAl(dosGetCurrentDrive()); }

// DS:DX the FCB -> AL 0, or the call's failure (dos_fcb.cpp).
void fcbCall(Machine&, CpuRegisters& r) { dosFcbInterrupt(r); }

// DS:SI the text, ES:DI the FCB, AL the flags -> AL 0, 1 wildcards, FFh
// a bad drive; SI past the name.
void parseFileName(Machine& m, CpuRegisters& r) {
    constexpr std::size_t TEXT_BYTES = 128, FCB_NAME_BYTES = 12;
    uint8_t text[TEXT_BYTES], fcb[FCB_NAME_BYTES];
    for (std::size_t i = 0; i < TEXT_BYTES; ++i) text[i] = m.read8(linearAddress(r.ds, uint16_t(r.si + i)));
    for (std::size_t i = 0; i < FCB_NAME_BYTES; ++i) fcb[i] = m.read8(linearAddress(r.es, uint16_t(r.di + i)));
    FcbParse p = dosParseFcbName(text, TEXT_BYTES, fcb, r.al());
    for (std::size_t i = 0; i < FCB_NAME_BYTES; ++i) m.write8(linearAddress(r.es, uint16_t(r.di + i)), fcb[i]);
    r.si = uint16_t(r.si + p.consumed);
    r.setAl(p.result);
}

// DL the drive (0 current) -> AX sectors a cluster (FFFFh no drive), BX
// free clusters, CX bytes a sector, DX clusters.
void freeSpace(Machine&, CpuRegisters& r) {
    DiskSpace d = dosGetFreeSpace(uint8_t(r.dx));
    if (!d.valid) {
        r.ax = 0xFFFF;
        return;
    }
    r.ax = d.sectorsPerCluster;
    r.bx = d.freeClusters;
    r.cx = d.bytesPerSector;
    r.dx = d.totalClusters;
}

// ---------------------------------------------------------------- vectors, version, BREAK

// AL the vector, DS:DX the handler.
void setVector(Machine&, CpuRegisters& r) { dosSetVector(r.al(), {r.ds, r.dx}); }

// AL the vector -> ES:BX the handler.
void getVector(Machine&, CpuRegisters& r) {
    FarPtr p = dosGetVector(r.al());
    r.es = p.segment;
    r.bx = p.offset;
}

void setVerify(Machine&, CpuRegisters& r) { dosSetVerifyFlag(r.al() != 0); }

void getVerify(Machine&, CpuRegisters& r) { r.setAl(dosGetVerifyFlag() ? 1 : 0); }

// -> AL major, AH minor, BH OEM, BL:CX serial.
void version(Machine&, CpuRegisters& r) {
    DosVersion v = dosGetVersion();
    r.ax = uint16_t(v.minor << 8 | v.major);
    r.bx = 0;
    r.cx = 0;
}

// 3300h: -> DL the BREAK flag.
void getBreak(Machine&, CpuRegisters& r) { r.dx = uint16_t((r.dx & 0xFF00) | (dosGetBreakFlag() ? 1 : 0)); }

// 3301h: DL the BREAK flag.
void setBreak(Machine&, CpuRegisters& r) { dosSetBreakFlag((r.dx & 0xFF) != 0); }

// 3302h: DL the BREAK flag -> DL the one it replaced.
void swapBreak(Machine& m, CpuRegisters& r) {
    bool old = m.dos.breakChecking;
    m.dos.breakChecking = (r.dx & 0xFF) != 0;
    r.dx = uint16_t((r.dx & 0xFF00) | (old ? 1 : 0));
}

// 3305h: -> DL the boot drive (1 = A).
void bootDrive(Machine&, CpuRegisters& r) {
    constexpr uint8_t BOOT_DRIVE_C = 3;
    r.dx = uint16_t((r.dx & 0xFF00) | BOOT_DRIVE_C);
}

// 3306h: -> BL major, BH minor, DL revision, DH flags.
void trueVersion(Machine&, CpuRegisters& r) {
    DosVersion v = dosGetVersion();
    r.bx = uint16_t(v.minor << 8 | v.major);
    r.dx = 0;
}

// 33h and 37h answer a subfunction they lack with AL FFh.
void unknownToAl(Machine&, CpuRegisters& r) { r.setAl(0xFF); }

// 3700h: -> AL 0, DL the switch character.
void getSwitchChar(Machine&, CpuRegisters& r) {
    r.dx = uint16_t((r.dx & 0xFF00) | '/');
    r.setAl(0);
}

// 3701h: DL the switch character, taken and not kept, as DOS 5 on -> AL 0.
void setSwitchChar(Machine&, CpuRegisters& r) { r.setAl(0); }

// 3702h, 3703h: the device names' "\DEV" prefix -> AL 0, DL FFh: not needed.
void deviceAvailability(Machine&, CpuRegisters& r) {
    r.dx = uint16_t(r.dx | 0x00FF);
    r.setAl(0);
}

// ---------------------------------------------------------------- files and folders

void makeDir(Machine& m, CpuRegisters& r) { setResult(r, dosMakeDir(readAsciiz(m, r.ds, r.dx))); }
void removeDir(Machine& m, CpuRegisters& r) { setResult(r, dosRemoveDir(readAsciiz(m, r.ds, r.dx))); }
void changeDir(Machine& m, CpuRegisters& r) { setResult(r, dosChangeDir(readAsciiz(m, r.ds, r.dx))); }
void create(Machine& m, CpuRegisters& r) { setResult(r, dosCreate(readAsciiz(m, r.ds, r.dx), uint8_t(r.cx))); }
void open(Machine& m, CpuRegisters& r) { setResult(r, dosOpen(readAsciiz(m, r.ds, r.dx), r.al() & 0x03)); }
void close(Machine&, CpuRegisters& r) { setResult(r, dosClose(r.bx)); }
void read(Machine& m, CpuRegisters& r) { setResult(r, dosRead(r.bx, m.at(r.ds, r.dx), r.cx)); }
void write(Machine& m, CpuRegisters& r) { setResult(r, dosWrite(r.bx, m.at(r.ds, r.dx), r.cx)); }
void deleteFile(Machine& m, CpuRegisters& r) { setResult(r, dosDelete(readAsciiz(m, r.ds, r.dx))); }

// BX the handle, AL the origin, CX:DX the distance -> DX:AX the position.
void seek(Machine&, CpuRegisters& r) {
    DosResult d = dosSeek(r.bx, r.al(), int32_t(uint32_t(r.cx) << 16 | r.dx));
    setResult(r, d);
    if (!d.carry) r.dx = d.dx;
}

// 4300h: DS:DX the name -> CX the attributes.
void getAttributes(Machine& m, CpuRegisters& r) {
    DosResult d = dosGetAttributes(readAsciiz(m, r.ds, r.dx));
    setResult(r, d);
    if (!d.carry) r.cx = d.ax;
}

// 4301h: DS:DX the name, CX the attributes.
void setAttributes(Machine& m, CpuRegisters& r) {
    setResult(r, dosSetAttributes(readAsciiz(m, r.ds, r.dx), uint8_t(r.cx)));
}

// BX the handle -> AX the new one.
void duplicateHandle(Machine&, CpuRegisters& r) { setResult(r, dosDuplicateHandle(r.bx)); }

// BX the handle, CX the handle made its second.
void forceDuplicate(Machine&, CpuRegisters& r) { setResult(r, dosForceDuplicate(r.bx, r.cx)); }

// DL the drive (0 current), DS:SI 64 bytes -> the folder without drive or
// first "\"; AX 0100h, which programs for Windows look for.
void currentDir(Machine& m, CpuRegisters& r) {
    constexpr uint16_t CURRENT_DIR_SUCCESS = 0x0100;
    char path[64];
    DosResult d = dosGetCurrentDir(uint8_t(r.dx), path);
    if (d.carry) {
        setResult(r, d);
        return;
    }
    std::memcpy(m.at(r.ds, r.si), path, std::strlen(path) + 1);
    r.ax = CURRENT_DIR_SUCCESS;
}

void findFirst(Machine& m, CpuRegisters& r) { setResult(r, dosFindFirst(readAsciiz(m, r.ds, r.dx), uint8_t(r.cx))); }
void findNext(Machine&, CpuRegisters& r) { setResult(r, dosFindNext()); }

// DS:DX the name, ES:DI the new one.
void rename(Machine& m, CpuRegisters& r) {
    setResult(r, dosRename(readAsciiz(m, r.ds, r.dx), readAsciiz(m, r.es, r.di)));
}

// 5700h: BX the handle -> CX the time, DX the date.
void getFileTime(Machine&, CpuRegisters& r) {
    DosResult d = dosGetFileTime(r.bx);
    if (d.carry) {
        setResult(r, d);
        return;
    }
    r.cx = d.ax;
    r.dx = d.dx;
}

// 5701h: BX the handle, CX the time, DX the date.
void setFileTime(Machine&, CpuRegisters& r) { setResult(r, dosSetFileTime(r.bx, r.cx, r.dx)); }

// CX the attributes, DS:DX the folder (ending in "\"), 13 bytes of room
// after it -> AX the handle, the name after the folder.
void createTempFile(Machine& m, CpuRegisters& r) {
    std::string path = readAsciiz(m, r.ds, r.dx);
    DosResult d = dosCreateTempFile(path, uint8_t(r.cx));
    setResult(r, d);
    if (!d.carry) writeAsciiz(m, r.ds, r.dx, path);
}

void createNew(Machine& m, CpuRegisters& r) { setResult(r, dosCreateNew(readAsciiz(m, r.ds, r.dx), uint8_t(r.cx))); }

// DS:SI the name, ES:DI 128 bytes -> the name made whole: drive, root and folders.
void trueName(Machine& m, CpuRegisters& r) {
    std::string whole;
    DosResult d = dosTrueName(readAsciiz(m, r.ds, r.si), whole);
    if (d.carry) {
        failWith(r, d.ax);
        return;
    }
    writeAsciiz(m, r.es, r.di, whole);
}

// BX the handles wanted: the system's table stays at twenty, as with FILES=20.
void setHandleCount(Machine&, CpuRegisters&) {}

// BX the handle to commit: the host has it.
void commitFile(Machine&, CpuRegisters& r) {
    DosResult d = dosGetDeviceInfo(r.bx);
    if (d.carry) setResult(r, d);
}

// BL the open mode, DL what to do (low nibble when the file exists: 0
// fail, 1 open, 2 replace; high nibble when it does not: 0 fail, 1
// create), CX the attributes, DS:SI the name -> AX handle, CX 1 opened,
// 2 created, 3 replaced.
void extendedOpen(Machine& m, CpuRegisters& r) {
    constexpr uint8_t OPEN = 1, REPLACE = 2, CREATE = 1;
    constexpr uint16_t OPENED = 1, CREATED = 2, REPLACED = 3;
    std::string name = readAsciiz(m, r.ds, r.si);
    uint8_t ifExists = r.dx & 0x0F, ifMissing = (r.dx >> 4) & 0x0F;
    DosResult attributes = dosGetAttributes(name);
    bool exists = !attributes.carry && !(attributes.ax & dosAttr::directory);
    DosResult d;
    uint16_t taken = 0;
    if (exists && ifExists == OPEN) {
        d = dosOpen(name, uint8_t(r.bx));
        taken = OPENED;
    } else if (exists && ifExists == REPLACE) {
        d = dosCreate(name, uint8_t(r.cx));
        taken = REPLACED;
    } else if (!exists && ifMissing == CREATE) {
        d = dosCreateNew(name, uint8_t(r.cx));
        taken = CREATED;
    } else {
        d = {true, exists ? dosError::fileExists : dosError::fileNotFound};
    }
    setResult(r, d);
    if (!d.carry) r.cx = taken;
}

// ---------------------------------------------------------------- device control (44h)

bool driveMapped(Machine& m, uint8_t bl) {
    int drive = bl == 0 ? m.dos.currentDrive : bl - 1;
    return drive >= 0 && drive < 26 && !m.dos.drives[drive].hostRoot.empty();
}

// 69h: BL the drive (0 the current), DS:DX the disk's record: the info
// level word (0), the serial number, the label of 11 characters (blanks
// after it; "NO NAME" for a disk without one), the file system's name of 8.
// AL 0 fills the record, AL 1 sets the serial number and label from it.
namespace volumeRecord {
constexpr uint16_t serial = 2, label = 6, fileSystem = 0x11;
constexpr char NO_LABEL[] = "NO NAME    ";
constexpr char FILE_SYSTEM[] = "FAT16   ";
}  // namespace volumeRecord

void diskSerial(Machine& m, CpuRegisters& r) {
    int drive = r.bl() == 0 ? m.dos.currentDrive : r.bl() - 1;
    auto at = [&](uint16_t offset) { return linearAddress(r.ds, uint16_t(r.dx + offset)); };
    if (r.al() == 0x01) {
        std::string label;
        for (uint16_t i = 0; i < kVolumeLabelBytes; ++i) label.push_back(char(m.read8(at(uint16_t(volumeRecord::label + i)))));
        setResult(r, dosSetVolumeInfo(drive, m.read32(at(volumeRecord::serial)), label));
        return;
    }
    VolumeInfo v;
    DosResult d = dosGetVolumeInfo(drive, v);
    if (d.carry) {
        setResult(r, d);
        return;
    }
    std::string label = v.label.empty() ? volumeRecord::NO_LABEL : v.label;
    label.resize(kVolumeLabelBytes, ' ');
    m.write16(at(0), 0);
    m.write32(at(volumeRecord::serial), v.serialNumber);
    for (uint16_t i = 0; i < kVolumeLabelBytes; ++i) m.write8(at(uint16_t(volumeRecord::label + i)), uint8_t(label[i]));
    for (uint16_t i = 0; i < 8; ++i) m.write8(at(uint16_t(volumeRecord::fileSystem + i)), uint8_t(volumeRecord::FILE_SYSTEM[i]));
}

// 4400h: BX the handle -> DX its device information.
void getDeviceInfo(Machine&, CpuRegisters& r) {
    DosResult d = dosGetDeviceInfo(r.bx);
    if (d.carry) setResult(r, d);
    else r.dx = d.ax;
}

// 4401h: BX the handle, DX the information to set.
void setDeviceInfo(Machine&, CpuRegisters& r) {
    DosResult d = dosSetDeviceInfo(r.bx, r.dx);
    if (d.carry) setResult(r, d);
}

// 4406h, 4407h: BX the handle -> AL FFh ready for input (output), 0 not.
void handleStatus(Machine&, CpuRegisters& r) {
    DosResult d = dosHandleReady(r.bx, r.al() == 0x06);
    if (d.carry) setResult(r, d);
    else r.setAl(uint8_t(d.ax));
}

// 4408h: BL the drive -> AX 0 removable, 1 fixed.
void removableMedia(Machine& m, CpuRegisters& r) {
    constexpr uint16_t FIXED = 1;
    if (!driveMapped(m, r.bl())) failWith(r, dosError::invalidDrive);
    else r.ax = FIXED;
}

// 4409h: BL the drive -> DX its attributes: bit 12 clear, local.
void remoteDrive(Machine& m, CpuRegisters& r) {
    if (!driveMapped(m, r.bl())) failWith(r, dosError::invalidDrive);
    else r.dx = 0;
}

// 440Ah: BX the handle -> DX bit 15 clear, local.
void remoteHandle(Machine&, CpuRegisters& r) {
    DosResult d = dosGetDeviceInfo(r.bx);
    if (d.carry) setResult(r, d);
    else r.dx = 0;
}

// 440Eh: BL the drive -> AL 0, no other letter for it.
void logicalDriveMap(Machine& m, CpuRegisters& r) {
    if (!driveMapped(m, r.bl())) failWith(r, dosError::invalidDrive);
    else r.setAl(0);
}

// 440Fh: BL the drive: it has no other letter to answer to.
void setLogicalDriveMap(Machine& m, CpuRegisters& r) {
    if (!driveMapped(m, r.bl())) failWith(r, dosError::invalidDrive);
}

// ---------------------------------------------------------------- extended errors (59h)

// 59h: what kind of error the last one was, what to do about it, and where.
struct ErrorClass {
    uint16_t error;
    uint8_t errorClass;   // 1 out of resource, 3 authorization, 5 internal, 7 application, 8 not found,
                          // 9 bad format, 12 already exists, 13 unknown
    uint8_t action;       // 3 ask the user, 4 abort, 5 abort at once
    uint8_t locus;        // 1 unknown, 2 block device, 5 memory
};
constexpr ErrorClass ERROR_CLASSES[] = {
    {dosError::invalidFunction, 7, 4, 1},    {dosError::fileNotFound, 8, 3, 2},
    {dosError::pathNotFound, 8, 3, 2},       {dosError::tooManyOpenFiles, 1, 4, 1},
    {dosError::accessDenied, 3, 3, 2},       {dosError::invalidHandle, 7, 4, 1},
    {dosError::arenaDestroyed, 5, 5, 5},     {dosError::insufficientMemory, 1, 4, 5},
    {dosError::invalidBlock, 7, 4, 5},       {dosError::invalidFormat, 9, 3, 1},
    {dosError::invalidAccess, 7, 4, 1},      {dosError::invalidDrive, 8, 3, 2},
    {dosError::currentDirectory, 3, 3, 2},   {dosError::notSameDevice, 13, 3, 2},
    {dosError::noMoreFiles, 8, 3, 2},        {dosError::writeProtected, 11, 3, 2},
    {dosError::diskFull, 1, 4, 2},           {dosError::fileExists, 12, 3, 2},
    {dosError::failOnCritical, 13, 4, 1},
};
constexpr ErrorClass UNCLASSED_ERROR = {0, 13, 4, 1};

const ErrorClass& classOf(uint16_t error) {
    for (const ErrorClass& c : ERROR_CLASSES)
        if (c.error == error) return c;
    return UNCLASSED_ERROR;
}

// BX 0 -> AX the last error, BH its class, BL the action, CH the locus.
void extendedError(Machine& m, CpuRegisters& r) {
    const ErrorClass& c = classOf(m.dos.lastError);
    r.ax = m.dos.lastError;
    r.bx = uint16_t(c.errorClass << 8 | c.action);
    r.cx = uint16_t((r.cx & 0x00FF) | c.locus << 8);
}

// ---------------------------------------------------------------- the table

// What a function hands back, a bit for each register (a byte register
// its own, so a function that returns AL keeps AH) and for the two flags
// a function may set. Every register without its bit comes back as the
// caller gave it: where the interrupt list calls a register "destroyed",
// DOS promises nothing, and this DOS keeps it.
namespace give {
constexpr uint16_t al = 1 << 0, ah = 1 << 1, bl = 1 << 2, bh = 1 << 3;
constexpr uint16_t cl = 1 << 4, ch = 1 << 5, dl = 1 << 6, dh = 1 << 7;
constexpr uint16_t si = 1 << 8, di = 1 << 9, bp = 1 << 10, ds = 1 << 11, es = 1 << 12;
constexpr uint16_t carry = 1 << 13;   // the function reports by carry: clear on success
constexpr uint16_t zero = 1 << 14;
constexpr uint16_t ax = al | ah, bx = bl | bh, cx = cl | ch, dx = dl | dh;
constexpr uint16_t nothing = 0;
constexpr uint16_t failure = carry | ax;   // carry set, AX the error code
}  // namespace give

constexpr int16_t ANY_AL = -1;   // the row serves every AL: AL an argument, or none

struct FunctionRow {
    uint8_t ah;
    int16_t al;           // the subfunction, or ANY_AL
    DosFunction routine;  // nullptr: a function of DOS's that this one does not offer
    const char* name;
    uint16_t returns;     // what the function hands back (with carry clear, when it reports by carry)
    uint16_t fails = give::failure;   // what it hands back with carry set
};

// Rows in the order of AH, then AL, a function's ANY_AL row after its
// subfunctions: the first row that matches serves the call. An AH with
// rows but none for the caller's AL is a subfunction this DOS lacks.
constexpr FunctionRow FUNCTIONS[] = {
    {0x00, ANY_AL, int21Terminate, "terminate", give::nothing},
    {0x01, ANY_AL, readCharEcho, "character input with echo", give::al},
    {0x02, ANY_AL, writeChar, "character output", give::al},
    {0x03, ANY_AL, auxInput, "auxiliary input", give::al},
    {0x04, ANY_AL, auxOutput, "auxiliary output", give::nothing},
    {0x05, ANY_AL, printerOutput, "printer output", give::nothing},
    {0x06, ANY_AL, directConsole, "direct console input and output", give::al | give::zero},
    {0x07, ANY_AL, rawInput, "direct character input", give::al},
    {0x08, ANY_AL, inputNoEcho, "character input without echo", give::al},
    {0x09, ANY_AL, printString, "string output", give::al},
    {0x0A, ANY_AL, bufferedInput, "buffered line input", give::nothing},
    {0x0B, ANY_AL, inputStatus, "input status", give::al},
    {0x0C, ANY_AL, flushThenInput, "flush the input, then read", give::al | give::zero},
    {0x0D, ANY_AL, diskReset, "disk reset", give::nothing},
    {0x0E, ANY_AL, selectDisk, "select disk", give::al},
    {0x0F, ANY_AL, fcbCall, "FCB open", give::al},
    {0x10, ANY_AL, fcbCall, "FCB close", give::al},
    {0x11, ANY_AL, fcbCall, "FCB find first", give::al},
    {0x12, ANY_AL, fcbCall, "FCB find next", give::al},
    {0x13, ANY_AL, fcbCall, "FCB delete", give::al},
    {0x14, ANY_AL, fcbCall, "FCB sequential read", give::al},
    {0x15, ANY_AL, fcbCall, "FCB sequential write", give::al},
    {0x16, ANY_AL, fcbCall, "FCB create", give::al},
    {0x17, ANY_AL, fcbCall, "FCB rename", give::al},
    {0x19, ANY_AL, currentDrive, "current drive", give::al},
    {0x1A, ANY_AL, int21SetDta, "set the disk transfer area", give::nothing},
    {0x1B, ANY_AL, int21AllocationInfo, "allocation information", give::al | give::cx | give::dx | give::ds | give::bx},
    {0x1C, ANY_AL, int21AllocationInfo, "allocation information of a drive",
     give::al | give::cx | give::dx | give::ds | give::bx},
    {0x1F, ANY_AL, int21CurrentDriveParameters, "drive parameter block", give::al | give::ds | give::bx},
    {0x21, ANY_AL, fcbCall, "FCB random read", give::al},
    {0x22, ANY_AL, fcbCall, "FCB random write", give::al},
    {0x23, ANY_AL, fcbCall, "FCB file size", give::al},
    {0x24, ANY_AL, fcbCall, "FCB set random record", give::nothing},
    {0x25, ANY_AL, setVector, "set interrupt vector", give::nothing},
    {0x27, ANY_AL, fcbCall, "FCB random block read", give::al | give::cx},
    {0x28, ANY_AL, fcbCall, "FCB random block write", give::al | give::cx},
    {0x29, ANY_AL, parseFileName, "parse a file name", give::al | give::si},
    {0x2A, ANY_AL, int21GetDate, "get date", give::al | give::cx | give::dx},
    {0x2B, ANY_AL, int21SetDate, "set date", give::al},
    {0x2C, ANY_AL, int21GetTime, "get time", give::cx | give::dx},
    {0x2D, ANY_AL, int21SetTime, "set time", give::al},
    {0x2E, ANY_AL, setVerify, "set the verify flag", give::nothing},
    {0x2F, ANY_AL, int21GetDta, "get the disk transfer area", give::es | give::bx},
    {0x30, ANY_AL, version, "version", give::ax | give::bx | give::cx},
    {0x31, ANY_AL, int21StayResident, "terminate and stay resident", give::nothing},
    {0x32, ANY_AL, int21DriveParameters, "drive parameter block", give::al | give::ds | give::bx},
    {0x33, 0x00, getBreak, "BREAK and the true version", give::dl},
    {0x33, 0x01, setBreak, "BREAK and the true version", give::nothing},
    {0x33, 0x02, swapBreak, "BREAK and the true version", give::dl},
    {0x33, 0x05, bootDrive, "BREAK and the true version", give::dl},
    {0x33, 0x06, trueVersion, "BREAK and the true version", give::bx | give::dx},
    {0x33, ANY_AL, unknownToAl, "BREAK and the true version", give::al},
    {0x34, ANY_AL, int21InDosFlag, "the InDOS flag", give::es | give::bx},
    {0x35, ANY_AL, getVector, "get interrupt vector", give::es | give::bx},
    {0x36, ANY_AL, freeSpace, "free disk space", give::ax | give::bx | give::cx | give::dx},
    {0x37, 0x00, getSwitchChar, "the switch character", give::al | give::dl},
    {0x37, 0x01, setSwitchChar, "the switch character", give::al},
    {0x37, 0x02, deviceAvailability, "the switch character", give::al | give::dl},
    {0x37, 0x03, deviceAvailability, "the switch character", give::al | give::dl},
    {0x37, ANY_AL, unknownToAl, "the switch character", give::al},
    // DOS 2 gave the country code in AX; from DOS 3 on the list has it in BX alone.
    {0x38, ANY_AL, int21Country, "country information", give::carry | give::bx},
    {0x39, ANY_AL, makeDir, "make a folder", give::carry},
    {0x3A, ANY_AL, removeDir, "remove a folder", give::carry},
    {0x3B, ANY_AL, changeDir, "change the folder", give::carry},
    {0x3C, ANY_AL, create, "create a file", give::carry | give::ax},
    {0x3D, ANY_AL, open, "open a file", give::carry | give::ax},
    // Programs such as Multiplan count on AH kept: the whole of AX is.
    {0x3E, ANY_AL, close, "close a file", give::carry},
    {0x3F, ANY_AL, read, "read", give::carry | give::ax},
    {0x40, ANY_AL, write, "write", give::carry | give::ax},
    {0x41, ANY_AL, deleteFile, "delete a file", give::carry},
    {0x42, ANY_AL, seek, "seek", give::carry | give::ax | give::dx},
    {0x43, 0x00, getAttributes, "file attributes", give::carry | give::cx},
    {0x43, 0x01, setAttributes, "file attributes", give::carry},
    {0x44, 0x00, getDeviceInfo, "device control", give::carry | give::dx},
    {0x44, 0x01, setDeviceInfo, "device control", give::carry},
    {0x44, 0x06, handleStatus, "device control", give::carry | give::al},
    {0x44, 0x07, handleStatus, "device control", give::carry | give::al},
    {0x44, 0x08, removableMedia, "device control", give::carry | give::ax},
    {0x44, 0x09, remoteDrive, "device control", give::carry | give::dx},
    {0x44, 0x0A, remoteHandle, "device control", give::carry | give::dx},
    {0x44, 0x0E, logicalDriveMap, "device control", give::carry | give::al},
    // The interrupt list gives 440Fh no AL, where other references give the map.
    {0x44, 0x0F, setLogicalDriveMap, "device control", give::carry},
    {0x45, ANY_AL, duplicateHandle, "duplicate a handle", give::carry | give::ax},
    {0x46, ANY_AL, forceDuplicate, "force a duplicate handle", give::carry},
    {0x47, ANY_AL, currentDir, "current folder", give::carry | give::ax},
    {0x48, ANY_AL, int21Allocate, "allocate memory", give::carry | give::ax, give::failure | give::bx},
    {0x49, ANY_AL, int21Free, "free memory", give::carry},
    {0x4A, ANY_AL, int21Resize, "resize memory", give::carry | give::ax, give::failure | give::bx},
    {0x4B, 0x00, int21Exec, "exec", give::carry},
    {0x4B, 0x01, int21Load, "exec", give::carry},
    {0x4B, 0x03, int21LoadOverlay, "exec", give::carry},
    {0x4C, ANY_AL, int21Exit, "terminate with a code", give::nothing},
    {0x4D, ANY_AL, int21GetReturnCode, "return code", give::ax},
    {0x4E, ANY_AL, findFirst, "find first", give::carry},
    {0x4F, ANY_AL, findNext, "find next", give::carry},
    {0x50, ANY_AL, int21SetPsp, "set the prefix", give::nothing},
    {0x51, ANY_AL, int21GetPsp, "get the prefix", give::bx},
    {0x52, ANY_AL, int21ListOfLists, "the list of lists", give::es | give::bx},
    {0x54, ANY_AL, getVerify, "get the verify flag", give::al},
    {0x56, ANY_AL, rename, "rename", give::carry},
    {0x57, 0x00, getFileTime, "file time", give::carry | give::cx | give::dx},
    {0x57, 0x01, setFileTime, "file time", give::carry},
    {0x58, 0x00, int21GetStrategy, "allocation strategy", give::carry | give::ax},
    {0x58, 0x01, int21SetStrategy, "allocation strategy", give::carry},
    {0x58, 0x02, int21GetUpperMemoryLink, "allocation strategy", give::carry | give::al},
    {0x58, 0x03, int21SetUpperMemoryLink, "allocation strategy", give::carry},
    {0x59, ANY_AL, extendedError, "extended error", give::ax | give::bx | give::ch},
    {0x5A, ANY_AL, createTempFile, "create a temporary file", give::carry | give::ax},
    {0x5B, ANY_AL, createNew, "create a new file", give::carry | give::ax},
    {0x5C, ANY_AL, nullptr, "file sharing and the network", give::failure},
    {0x5D, ANY_AL, nullptr, "file sharing and the network", give::failure},
    {0x5E, ANY_AL, nullptr, "file sharing and the network", give::failure},
    {0x5F, ANY_AL, nullptr, "file sharing and the network", give::failure},
    {0x60, ANY_AL, trueName, "true name", give::carry},
    {0x62, ANY_AL, int21GetPsp, "get the prefix", give::bx},
    {0x63, 0x00, int21LeadByteTable, "double-byte characters", give::al | give::ds | give::si},
    {0x65, 0x01, int21GeneralCountryInfo, "extended country information", give::carry | give::cx},
    {0x65, 0x02, int21CountryTable, "extended country information", give::carry | give::cx},
    {0x65, 0x04, int21CountryTable, "extended country information", give::carry | give::cx},
    {0x65, 0x05, int21CountryTable, "extended country information", give::carry | give::cx},
    {0x65, 0x06, int21CountryTable, "extended country information", give::carry | give::cx},
    {0x65, 0x07, int21CountryTable, "extended country information", give::carry | give::cx},
    {0x65, 0x20, int21UpperCaseCharacter, "extended country information", give::carry | give::dl},
    {0x65, 0x21, int21UpperCaseCounted, "extended country information", give::carry},
    {0x65, 0x22, int21UpperCaseString, "extended country information", give::carry},
    {0x65, 0x23, int21YesOrNo, "extended country information", give::carry | give::ax},
    {0x66, 0x01, int21GetCodePage, "code pages", give::carry | give::bx | give::dx},
    {0x66, 0x02, int21SetCodePage, "code pages", give::carry},
    {0x67, ANY_AL, setHandleCount, "set the handle count", give::carry},
    {0x68, ANY_AL, commitFile, "commit a file", give::carry},
    // The list has AX destroyed on success; it is kept.
    {0x69, 0x00, diskSerial, "disk serial numbers", give::carry},
    {0x69, 0x01, diskSerial, "disk serial numbers", give::carry},
    {0x6A, ANY_AL, commitFile, "commit a file", give::carry},
    {0x6C, ANY_AL, extendedOpen, "extended open", give::carry | give::ax | give::cx},
};
constexpr std::size_t FUNCTION_COUNT = std::size(FUNCTIONS);
static_assert(FUNCTION_COUNT < 0xFF, "a row's index is a byte in FIRST_ROW");

constexpr bool rowsInOrder() {
    for (std::size_t i = 1; i < FUNCTION_COUNT; ++i) {
        const FunctionRow& a = FUNCTIONS[i - 1];
        const FunctionRow& b = FUNCTIONS[i];
        if (a.ah > b.ah) return false;
        if (a.ah == b.ah && (a.al == ANY_AL || (b.al != ANY_AL && a.al >= b.al))) return false;
    }
    return true;
}
static_assert(rowsInOrder(), "rows by AH, then AL, a function's ANY_AL row last");

// A failure is told by carry: a row whose failure does not return it
// would hide the error.
constexpr bool failuresCarry() {
    for (const FunctionRow& f : FUNCTIONS)
        if ((f.fails & give::carry) == 0) return false;
    return true;
}
static_assert(failuresCarry());

// The index of each AH's first row; FUNCTION_COUNT for an AH with none.
constexpr std::array<uint8_t, 256> firstRows() {
    std::array<uint8_t, 256> first{};
    first.fill(uint8_t(FUNCTION_COUNT));
    for (std::size_t i = FUNCTION_COUNT; i-- > 0;) first[FUNCTIONS[i].ah] = uint8_t(i);
    return first;
}
constexpr std::array<uint8_t, 256> FIRST_ROW = firstRows();

// The row that serves AH and AL; null when AH has no row, or rows for
// other subfunctions only (*hasRows then says which).
const FunctionRow* rowFor(uint8_t ah, uint8_t al, bool* hasRows) {
    *hasRows = FIRST_ROW[ah] < FUNCTION_COUNT;
    for (std::size_t i = FIRST_ROW[ah]; i < FUNCTION_COUNT && FUNCTIONS[i].ah == ah; ++i)
        if (FUNCTIONS[i].al == ANY_AL || FUNCTIONS[i].al == al) return &FUNCTIONS[i];
    return nullptr;
}

// ---------------------------------------------------------------- the register contract

// Puts back what the function does not return.
void keepWhatIsNotReturned(CpuRegisters& r, const CpuRegisters& caller, uint16_t returns) {
    auto word = [&](uint16_t CpuRegisters::*field, uint16_t lowBit, uint16_t highBit) {
        uint16_t kept = uint16_t((returns & lowBit ? 0 : 0x00FF) | (returns & highBit ? 0 : 0xFF00));
        r.*field = uint16_t((r.*field & ~kept) | (caller.*field & kept));
    };
    word(&CpuRegisters::ax, give::al, give::ah);
    word(&CpuRegisters::bx, give::bl, give::bh);
    word(&CpuRegisters::cx, give::cl, give::ch);
    word(&CpuRegisters::dx, give::dl, give::dh);
    word(&CpuRegisters::si, give::si, give::si);
    word(&CpuRegisters::di, give::di, give::di);
    word(&CpuRegisters::bp, give::bp, give::bp);
    word(&CpuRegisters::ds, give::ds, give::ds);
    word(&CpuRegisters::es, give::es, give::es);
    // No function returns a stack: an end that moves to the parent's leaves by ProgramExit.
    r.ss = caller.ss;
    r.sp = caller.sp;
    if (!(returns & give::carry)) r.carry = caller.carry;
    if (!(returns & give::zero)) r.zero = caller.zero;
}

// ---------------------------------------------------------------- calls this DOS lacks

// How DOS answers a call it does not have: a function number past its own
// gets AL = 0 with the flags as they were; a function it has, asked for a
// subfunction it lacks, sets carry with error 1.
enum class Lacking : uint8_t { alZero, invalidFunction };

constexpr const char* NO_FUNCTION = "no DOS function";

const char* answerText(Lacking a) {
    switch (a) {
    case Lacking::alZero: return "AL = 0";
    case Lacking::invalidFunction: return "carry with error 1";
    }
    return "";
}

// Tells the session's standard error, once for each function (and
// subfunction, when it has them), so that a missing service is seen.
void reportLacking(Machine& m, uint8_t ah, int al, Lacking answer, const char* what) {
    uint32_t key = uint32_t(ah) << 8 | (al >= 0 ? 0x10000u | uint32_t(al) : 0u);
    if (std::find(m.dos.reportedCalls.begin(), m.dos.reportedCalls.end(), key) != m.dos.reportedCalls.end()) return;
    m.dos.reportedCalls.push_back(key);
    char sub[16] = "";
    if (al >= 0) std::snprintf(sub, sizeof sub, " AL=%02Xh", al);
    std::fprintf(stderr, "zbmenu: the program called INT 21h AH=%02Xh%s (%s), which this DOS does not offer; it answered %s\n",
                 ah, sub, what, answerText(answer));
}

// The answer to a call no row serves, and the registers it returns.
uint16_t answerLacking(Machine& m, CpuRegisters& r, int al, Lacking answer, const char* what) {
    reportLacking(m, r.ah(), al, answer, what);
    if (answer == Lacking::alZero) {
        r.setAl(0);
        return give::al;
    }
    failWith(r, dosError::invalidFunction);
    return give::failure;
}

}  // namespace

// ---------------------------------------------------------------- INT 21h

void dosInterrupt(CpuRegisters& r) {
    Machine& m = machine();
    struct CallUnderWay {
        Machine& m;
        const CpuRegisters* outer;
        ~CallUnderWay() { m.dos.callRegisters = outer; }
    } underWay{m, std::exchange(m.dos.callRegisters, &r)};
    const CpuRegisters caller = r;
    // DOS keeps the caller's stack in its prefix at every call, where a
    // child that ends finds its parent's.
    if ((r.ss || r.sp) && m.dos.currentPsp) writeFar(m, linearAddress(m.dos.currentPsp, psp::callerStack), {r.ss, r.sp});
    // With BREAK ON, DOS looks for Ctrl-C at every call but direct console I/O.
    if (m.dos.breakChecking && r.ah() != 0x06 && r.ah() != 0x07) checkCtrlC(m);
    bool hasRows = false;
    const FunctionRow* row = rowFor(r.ah(), r.al(), &hasRows);
    uint16_t returned;
    if (!row) {
        returned = hasRows ? answerLacking(m, r, r.al(), Lacking::invalidFunction, FUNCTIONS[FIRST_ROW[r.ah()]].name)
                           : answerLacking(m, r, -1, Lacking::alZero, NO_FUNCTION);
    } else if (!row->routine) {
        returned = answerLacking(m, r, -1, Lacking::invalidFunction, row->name);
    } else {
        if (row->returns & give::carry) r.carry = false;
        row->routine(m, r);
        returned = (row->returns & give::carry) && r.carry ? row->fails : row->returns;
    }
    keepWhatIsNotReturned(r, caller, returned);
}
