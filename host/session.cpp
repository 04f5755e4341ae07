// Sessions: the program's thread, the turn-taking of headless runs and the
// sleeping of real-time ones.
#include "host/session.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <utility>

#include "command/command_interpreter.h"
#include "devices/printer.h"
#include "devices/sound_cards.h"
#include "data/menu_data.h"
#include "host/bios_keys.h"
#include "host/user_folders.h"
#include "host/vga_font.h"
#include "platform/dos_internal.h"
#include "platform/dos_services.h"
#include "platform/firmware_wiring.h"
#include "platform/keyboard_bios.h"
#include "platform/mouse_driver.h"
#include "platform/native_programs.h"
#include "platform/pc_firmware.h"
#include "platform/program_loader.h"
#include "platform/safe_files.h"

namespace {

constexpr std::chrono::seconds STOP_GRACE{10};
// A real-time wait shorter than this is not slept: the host's timers wake
// a thread later than that anyway, and a program waiting for the VGA's
// status or the timer's count would see its moment pass.
constexpr uint64_t SHORTEST_SLEEP_CLOCKS = kPitHz / 2000;   // 0.5 ms
// A program that runs without sleeping may be drawing: its watcher is
// called this often, about a display frame.
constexpr std::chrono::milliseconds WATCH_WHILE_RUNNING{16};

uint64_t nextTickBoundary(uint64_t clocks) { return (clocks / kClocksPerTick + 1) * kClocksPerTick; }

// A key transition in a host event's first number: the code, then a bit
// each for extended and down.
constexpr int KEY_EXTENDED = 0x100, KEY_DOWN = 0x200;

int packKey(const KeyTransition& k) { return k.code | (k.extended ? KEY_EXTENDED : 0) | (k.down ? KEY_DOWN : 0); }

KeyTransition unpackKey(int a) { return {uint8_t(a), bool(a & KEY_EXTENDED), bool(a & KEY_DOWN)}; }

// The keys held that make End the stop key: a bit each for the two Ctrl
// and the two Alt keys. Either End (the cursor block's or the keypad's) is End.
constexpr uint8_t STOP_LEFT_CTRL = 0x01, STOP_RIGHT_CTRL = 0x02, STOP_LEFT_ALT = 0x04, STOP_RIGHT_ALT = 0x08;
constexpr uint8_t STOP_CTRL = STOP_LEFT_CTRL | STOP_RIGHT_CTRL, STOP_ALT = STOP_LEFT_ALT | STOP_RIGHT_ALT;
constexpr uint8_t END_KEY_CODE = 0x4F;

uint8_t stopModifierBit(const KeyTransition& k) {
    if (k.code == scanCode::ctrl) return k.extended ? STOP_RIGHT_CTRL : STOP_LEFT_CTRL;
    if (k.code == scanCode::alt) return k.extended ? STOP_RIGHT_ALT : STOP_LEFT_ALT;
    return 0;
}

std::string dosErrorText(uint16_t error) {
    switch (error) {
    case dosError::fileNotFound: return "file not found";
    case dosError::pathNotFound: return "path not found";
    case dosError::insufficientMemory: return "not enough memory";
    case dosError::invalidFormat: return "not a program this machine can run";
    default: return "DOS error " + std::to_string(error);
    }
}

}  // namespace

Session::Session(const MachineSettings& settings) {
    // Every session starts from the interpreter: drive Z: always has one.
    if (!findNativeProgram("COMMAND.COM")) registerCommandInterpreter();
    machine_ = std::make_unique<Machine>(settings, hostProgramRunners());
    machine_->host = this;
    fitSoundCards(*machine_);
    // The video ROM's character tables hold the screen's own font. Without
    // it they stay blank: drawing the screen says what is missing.
    try {
        installVideoRomFont(*machine_, systemVgaFont().glyphs.data());
    } catch (const std::runtime_error&) {
    }
    realStart_ = std::chrono::steady_clock::now();
    setActiveMachine(machine_.get());
    fitPrinter(*machine_);
    // What sessions killed in the middle of a save left in the drives'
    // roots goes now; other folders are swept as they are written.
    for (const DriveState& d : machine_->dos.drives)
        if (!d.hostRoot.empty() && !d.readOnly && !d.virtualPrograms) removeStaleReplacements(d.hostRoot);
}

Session::~Session() {
    requestStop();
    if (thread_.joinable()) {
        std::unique_lock lock(mutex_);
        bool done = cv_.wait_for(lock, STOP_GRACE, [&] { return ended_.load(); });
        lock.unlock();
        if (!done) {
            // The program computes without ever polling: its thread cannot be
            // stopped, and the machine cannot go while it runs.
            std::fputs("zbmenu: the program does not stop; ending the session\n", stderr);
            std::_Exit(3);
        }
        thread_.join();
    }
    // The machine stops being this thread's as it goes (~Machine), and only
    // if it still is: another session built here later stays the active one.
    // It goes before the rest of the session: a print job its printer ends
    // is told to the session's notices.
    machine_.reset();
}

void Session::start(std::string_view program, std::string_view commandTail) {
    if (started_) return;
    started_ = true;
    thread_ = std::thread(&Session::threadMain, this, std::string(program), std::string(commandTail));
}

void Session::threadMain(std::string program, std::string tail) {
    programThread_ = std::this_thread::get_id();
    // The machine is the thread's own: other sessions' threads act on theirs.
    setActiveMachine(machine_.get());
    if (headless()) {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [&] { return turn_ == Turn::program || stopping_; });
    }
    try {
        if (!stopping_) {
            // The interpreter runs the first program and whatever a launch
            // from the menu hands on to it.
            DosResult r = dosExec(INTERPRETER_PATH, sessionTail(program, tail));
            if (r.carry) {
                failure_ = "cannot run the command interpreter: " + dosErrorText(r.ax);
                exitCode_ = 1;
            } else {
                exitCode_ = machine_->dos.returnCode;
            }
        }
    } catch (const SessionStopped&) {
    } catch (const std::exception& e) {
        failure_ = std::string("the program failed: ") + e.what();
        exitCode_ = 255;
    }
    {
        std::lock_guard lock(mutex_);
        ended_ = true;
        turn_ = Turn::caller;
        cv_.notify_all();
    }
    callWatcher();
}

// ---------------------------------------------------------------- notices

namespace {

constexpr std::size_t kLaunchBatchLimit = 4096;   // the menu writes at most 132 bytes

// The host file behind a DOS path, at most limit bytes of it; empty when
// it cannot be read.
std::string dosFileBytes(std::string_view dosPath, std::size_t limit) {
    ResolvedPath p = resolveDosPath(dosPath, PathUse::existingFile);
    if (p.error || !p.exists || p.isDirectory) return {};
    std::FILE* f = std::fopen(p.hostPath.c_str(), "rb");
    if (!f) return {};
    std::string bytes(limit, '\0');
    bytes.resize(std::fread(bytes.data(), 1, limit, f));
    std::fclose(f);
    return bytes;
}

bool namesLaunchBatch(std::string_view dosPath) {
    std::size_t cut = dosPath.find_last_of(":\\");
    std::string_view name = cut == std::string_view::npos ? dosPath : dosPath.substr(cut + 1);
    if (name.size() != sizeof kLaunchBatchFile - 1) return false;
    for (std::size_t i = 0; i < name.size(); ++i)
        if (std::toupper(uint8_t(name[i])) != kLaunchBatchFile[i]) return false;
    return true;
}

}  // namespace

void Session::batchReport(const BatchReport& r) {
    if (r.kind == BatchReport::begins) {
        if (!namesLaunchBatch(r.batchFile)) return;
        launchBatch_ = r.batchFile;
        launchFailSeen_ = false;
        bool had;
        {
            std::lock_guard lock(noticeLock_);
            had = launchNotice_.has_value();
            launchNotice_.reset();
        }
        if (had) {
            ++noticeSerial_;
            callWatcher();
        }
        return;
    }
    // Only the launch's own lines: a batch file it calls is the program's.
    if (launchFailSeen_ || launchBatch_.empty() || r.batchFile != launchBatch_) return;
    launchFailSeen_ = true;
    launchFailed(r);
}

// The data file stands beside the batch file: the menu writes both in its
// own folder.
void Session::launchFailed(const BatchReport& r) {
    std::string batchText = dosFileBytes(r.batchFile, kLaunchBatchLimit);
    std::string folder(r.batchFile.substr(0, r.batchFile.size() - (sizeof kLaunchBatchFile - 1)));
    std::string dataBytes = dosFileBytes(folder + kMenuDataFile, kMenuDataBytes);
    auto data = std::make_unique<MenuData>();
    setDefaultMenuData(*data);
    std::memcpy(data.get(), dataBytes.data(), dataBytes.size());
    LaunchNotice n = ::launchNotice(dataBytes.empty() ? nullptr : data.get(), batchText, r.message, r.missing);
    std::fprintf(stderr, "zbmenu: %s\n", n.longText().c_str());
    {
        std::lock_guard lock(noticeLock_);
        launchNotice_ = std::move(n);
    }
    ++noticeSerial_;
    callWatcher();
}

std::optional<LaunchNotice> Session::launchNotice() const {
    std::lock_guard lock(noticeLock_);
    return launchNotice_;
}

Session::PassingNotice Session::passingNotice() const {
    std::lock_guard lock(noticeLock_);
    return passingNotice_;
}

void Session::notify(std::string text) {
    {
        std::lock_guard lock(noticeLock_);
        passingNotice_.text = std::move(text);
        ++passingNotice_.serial;
    }
    ++noticeSerial_;
    // The watcher looks at the screen, which only the program's thread may
    // do; a frontend looks at the notices at its next pass anyway.
    if (onProgramThread()) callWatcher();
}

std::string Session::screenshotFolder(std::string* error) const {
    std::vector<std::string> drives;
    for (const DriveState& d : machine_->dos.drives)
        if (!d.hostRoot.empty() && !d.virtualPrograms) drives.push_back(d.hostRoot);
    return ::screenshotFolder(drives, error);
}

// ---------------------------------------------------------------- the watcher

void Session::setWatcher(Watcher watcher, void* user) {
    std::lock_guard lock(watcherLock_);
    watcher_ = watcher;
    watcherUser_ = user;
    watched_ = watcher != nullptr;
}

void Session::callWatcher() {
    if (!watched_) return;
    std::lock_guard lock(watcherLock_);
    lastWatch_ = std::chrono::steady_clock::now();
    if (watcher_) watcher_(watcherUser_);
}

void Session::callWatcherAtFrame() {
    if (watched_ && std::chrono::steady_clock::now() - lastWatch_ >= WATCH_WHILE_RUNNING) callWatcher();
}

bool Session::runUntilIdle() {
    if (!started_ || ended_ || !headless()) return true;
    std::unique_lock lock(mutex_);
    outOfTime_ = false;
    ranYet_ = true;
    turn_ = Turn::program;
    cv_.notify_all();
    return cv_.wait_for(lock, std::chrono::seconds(watchdogSeconds_), [&] { return turn_ == Turn::caller; });
}

void Session::parkProgram() {
    std::unique_lock lock(mutex_);
    turn_ = Turn::caller;
    cv_.notify_all();
    cv_.wait(lock, [&] { return turn_ == Turn::program || stopping_; });
    if (stopping_) throw SessionStopped{};
    lock.unlock();
    endProgramIfAsked();
}

// The steps are the ticks, and what the program may be timing itself by
// in between: a faster timer's interrupts, the VGA's retraces.
// A program whose last turn ran out at the end of the advance before was
// working, not waiting: it goes on from where the clock stands and its work
// moves the clock, rather than the clock jumping to the next event as for
// a program that waits for input.
void Session::stepClockTowards(uint64_t target) {
    if (!outOfTime_) {
        uint64_t next = std::min(machine_->nextClockEvent(false), target);
        std::lock_guard lock(mutex_);
        virtualClocks_ = std::max(next, virtualClocks_);
    }
    runUntilIdle();
}

// A program that has not run yet (a script that begins with a wait)
// starts at the clock as it stands, not at the first step's.
void Session::startInsideTheAdvance() {
    if (!ranYet_) runUntilIdle();
}

// Once the first program has ended nothing is left to see the clock move:
// the advance ends there, however much of it was asked for.
void Session::advanceTicks(uint32_t ticks) {
    for (uint32_t i = 0; i < ticks && !ended_; ++i) {
        uint64_t boundary = nextTickBoundary(virtualClocks_);
        advanceEnd_ = boundary;
        startInsideTheAdvance();
        while (virtualClocks_ < boundary && !ended_) stepClockTowards(boundary);
    }
    advanceEnd_ = 0;
}

void Session::advanceClocks(uint64_t clocks) {
    uint64_t target = virtualClocks_ + clocks;
    advanceEnd_ = target;
    startInsideTheAdvance();
    while (virtualClocks_ < target && !ended_) stepClockTowards(target);
    advanceEnd_ = 0;
}

void Session::waitForEnd() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return ended_.load() || !started_; });
}

void Session::requestStop() {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    cv_.notify_all();
}

// ---------------------------------------------------------------- input

bool Session::pushKey(uint16_t word) {
    std::optional<std::vector<KeyTransition>> keys = keysForWord(word, machine_->bios8(bda::shiftFlags));
    return keys && pushKeys(*keys);
}

bool Session::pushKeys(const std::vector<KeyTransition>& keys) {
    for (const KeyTransition& k : keys)
        if (!pushKeyTransition(k)) return false;
    return true;
}

// Followed where the host's keys come in, before the machine sees them:
// a program that took the keyboard interrupt for itself, or that runs
// with interrupts off, keeps the firmware's shift flags from ever hearing
// of Ctrl and Alt, and that must not keep it from being stopped.
bool Session::takenAsStopKey(const KeyTransition& key) {
    if (uint8_t bit = stopModifierBit(key)) {
        heldForStop_ = key.down ? uint8_t(heldForStop_ | bit) : uint8_t(heldForStop_ & ~bit);
        return false;
    }
    if (key.code != END_KEY_CODE) return false;
    if (!key.down) return std::exchange(stopEndDown_, false);
    // The host repeats a held key: one press asks once, so the parent of
    // the program ended is not ended too.
    if (stopEndDown_) return true;
    if (!(heldForStop_ & STOP_CTRL) || !(heldForStop_ & STOP_ALT)) return false;
    stopEndDown_ = true;
    std::lock_guard lock(mutex_);
    stopAsked_ = true;
    cv_.notify_all();
    return true;
}

void Session::endProgramIfAsked() {
    if (stopAsked_.exchange(false)) dosEndProgramByUser();
}

bool Session::pushKeyTransition(const KeyTransition& key) {
    if (takenAsStopKey(key)) return true;
    if (headless()) return keyboardTransition(*machine_, key);
    std::lock_guard lock(mutex_);
    events_.push_back({HostEvent::key, packKey(key), 0});
    eventsPending_ = true;
    cv_.notify_all();
    return true;
}

void Session::moveMouse(int x, int y) {
    if (headless()) return mouseHostMove(*machine_, x, y);
    std::lock_guard lock(mutex_);
    events_.push_back({HostEvent::move, x, y});
    eventsPending_ = true;
    cv_.notify_all();
}

void Session::moveMouseBy(int mickeysX, int mickeysY) {
    if (headless()) return mouseHostMotion(*machine_, mickeysX, mickeysY);
    std::lock_guard lock(mutex_);
    events_.push_back({HostEvent::motion, mickeysX, mickeysY});
    eventsPending_ = true;
    cv_.notify_all();
}

void Session::pressButton(int button) {
    if (headless()) return mouseHostButton(*machine_, button, true);
    std::lock_guard lock(mutex_);
    events_.push_back({HostEvent::press, button, 0});
    eventsPending_ = true;
    cv_.notify_all();
}

void Session::releaseButton(int button) {
    if (headless()) return mouseHostButton(*machine_, button, false);
    std::lock_guard lock(mutex_);
    events_.push_back({HostEvent::release, button, 0});
    eventsPending_ = true;
    cv_.notify_all();
}

void Session::syncLocks(uint8_t lockFlags) {
    if (headless()) return keyboardSetLocks(*machine_, lockFlags);
    std::lock_guard lock(mutex_);
    events_.push_back({HostEvent::locks, lockFlags, 0});
    eventsPending_ = true;
    cv_.notify_all();
}

void Session::postEvent(const HostEvent& e) {
    std::lock_guard lock(mutex_);
    events_.push_back(e);
    eventsPending_ = true;
    cv_.notify_all();
}

void Session::applyStickEvent(const HostEvent& e) {
    JoystickState& j = machine_->joystick;
    switch (e.kind) {
    case HostEvent::stick:
        if (e.b) joystickPlug(j, e.a);
        else joystickUnplug(j);
        break;
    case HostEvent::stickAxis: joystickAxis(j, e.a, e.b); break;
    case HostEvent::stickButton: joystickButton(j, e.a, e.b != 0); break;
    default: break;
    }
}

void Session::plugJoystick(int axisCount) {
    HostEvent e{HostEvent::stick, axisCount, 1};
    if (headless()) applyStickEvent(e);
    else postEvent(e);
}

void Session::unplugJoystick() {
    HostEvent e{HostEvent::stick, 0, 0};
    if (headless()) applyStickEvent(e);
    else postEvent(e);
}

void Session::moveJoystickAxis(int axis, int position) {
    HostEvent e{HostEvent::stickAxis, axis, position};
    if (headless()) applyStickEvent(e);
    else postEvent(e);
}

void Session::setJoystickButton(int button, bool down) {
    HostEvent e{HostEvent::stickButton, button, down ? 1 : 0};
    if (headless()) applyStickEvent(e);
    else postEvent(e);
}

// ---------------------------------------------------------------- HostLink

void Session::waitForInput() {
    if (headless()) parkProgram();
    else waitRealUntilNextEvent(true);
}

// The work that would run past the end of an advance ends at it: the
// script's wait moves the clock by exactly what it names.
bool Session::clockTakenByCode(uint64_t clocks) {
    std::lock_guard lock(mutex_);
    virtualClocks_ += clocks;
    if (!advanceEnd_ || virtualClocks_ <= advanceEnd_) return false;
    virtualClocks_ = advanceEnd_;
    outOfTime_ = true;
    return true;
}

// On the clock alone: headless, the clock jumps to what the program waits
// for (a tick, a timer interrupt, a change of the VGA's status).
// A program that waits on the clock for ever (a demo drawing at each
// retrace, looking at no input) waits at the end of an advance as at a
// poll that found nothing, or no script would get its turn again.
void Session::waitForTick() {
    if (headless()) {
        if (stopping_) throw SessionStopped{};
        uint64_t next = machine_->nextClockEvent(true);
        bool timeUp = false;
        {
            std::lock_guard lock(mutex_);
            timeUp = advanceEnd_ && next > advanceEnd_;
            if (timeUp) next = advanceEnd_;
            virtualClocks_ = std::max(next, virtualClocks_);
            if (timeUp) outOfTime_ = true;
        }
        if (timeUp) parkProgram();
    } else {
        waitRealUntilNextEvent(false);
    }
    machine_->syncTickCount();
}

void Session::pumpEvents() {
    // Services called from the caller's own thread (tests reading the
    // machine while the program is parked) take no events.
    if (std::this_thread::get_id() != programThread_.load()) return;
    if (stopping_) throw SessionStopped{};
    endProgramIfAsked();
    callWatcherAtFrame();
    if (!eventsPending_) return;
    std::deque<HostEvent> taken;
    {
        // A pointer move ends what one poll takes in, so that the next poll
        // sees the next position: a tool following the pointer meets every
        // position the host reported, not only the last of a burst.
        std::lock_guard lock(mutex_);
        while (!events_.empty()) {
            taken.push_back(events_.front());
            events_.pop_front();
            if (taken.back().kind == HostEvent::move || taken.back().kind == HostEvent::motion) break;
        }
        eventsPending_ = !events_.empty();
    }
    for (const HostEvent& e : taken) {
        switch (e.kind) {
        case HostEvent::key: keyboardTransition(*machine_, unpackKey(e.a)); break;
        case HostEvent::move: mouseHostMove(*machine_, e.a, e.b); break;
        case HostEvent::motion: mouseHostMotion(*machine_, e.a, e.b); break;
        case HostEvent::press: mouseHostButton(*machine_, e.a, true); break;
        case HostEvent::release: mouseHostButton(*machine_, e.a, false); break;
        case HostEvent::locks: keyboardSetLocks(*machine_, uint8_t(e.a)); break;
        case HostEvent::stick:
        case HostEvent::stickAxis:
        case HostEvent::stickButton: applyStickEvent(e); break;
        }
    }
    machine_->pollFound();
}

uint64_t Session::elapsedClocks() { return headless() ? virtualClocks_ : realClocks(); }

bool Session::onProgramThread() { return std::this_thread::get_id() == programThread_.load(); }

uint64_t Session::realClocks() const {
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - realStart_);
    uint64_t n = uint64_t(ns.count());
    // Split so the product cannot overflow in a long session.
    return n / 1000000000 * kPitHz + n % 1000000000 * kPitHz / 1000000000;
}

// Real time: code ahead of its pace sleeps; host events wait for the
// program's next poll, which comes within a look.
void Session::waitForClock(uint64_t clocks) {
    if (headless()) return;
    callWatcherAtFrame();
    uint64_t ns = clocks / kPitHz * 1000000000 + clocks % kPitHz * 1000000000 / kPitHz;
    std::unique_lock lock(mutex_);
    cv_.wait_until(lock, realStart_ + std::chrono::nanoseconds(int64_t(ns)), [&] { return stopping_.load(); });
    if (stopping_) throw SessionStopped{};
}

void Session::waitRealUntilNextEvent(bool wakeOnEvent) {
    callWatcher();
    uint64_t boundary = machine_->nextClockEvent(true);
    if (boundary < realClocks() + SHORTEST_SLEEP_CLOCKS) {
        if (stopping_) throw SessionStopped{};
        return;
    }
    uint64_t ns = boundary / kPitHz * 1000000000 + boundary % kPitHz * 1000000000 / kPitHz + 1;
    auto deadline = realStart_ + std::chrono::nanoseconds(int64_t(ns));
    std::unique_lock lock(mutex_);
    // The stop key wakes a wait on the clock alone too: a program halted
    // with interrupts off waits for nothing else.
    cv_.wait_until(lock, deadline, [&] { return stopping_ || stopAsked_ || (wakeOnEvent && eventsPending_); });
    if (stopping_) throw SessionStopped{};
    lock.unlock();
    endProgramIfAsked();
}
