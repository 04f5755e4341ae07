// A session: one virtual PC and the first program it runs. The program runs
// on a thread of its own; the session decides how its waits are spent.
//
// Headless (virtual clock): the program and the caller take turns. The
// caller injects keys, pointer moves and clock steps while the program is
// parked at a poll that found nothing new, then lets it run until it is
// idle again. This is the test bench's C++ interface and what scripts drive.
//
// Real time: the program runs freely against the host's clock; its idle
// polls sleep until the next host event or timer tick. A frontend posts
// host events from its own thread.
//
// Allocates the machine, and one thread while the program runs.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "host/launch_notice.h"
#include "platform/keyboard_controller.h"
#include "platform/machine.h"

// Thrown inside the program's thread when the session is closed under it.
struct SessionStopped {};

class Session final : public HostLink {
public:
    explicit Session(const MachineSettings& settings);
    ~Session() override;
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Starts the command interpreter, which runs the first program with its
    // arguments as a command typed at its prompt would be found (a bare name
    // that is not in the current folder of C: is taken from Z:, where the
    // built-in programs are) and takes over after a launch from the menu.
    // Headless, the program first runs at the next runUntilIdle.
    void start(std::string_view program, std::string_view commandTail = "");

    // Headless: lets the program run until it waits for input or ends.
    // False when it did neither within the watchdog's host time.
    bool runUntilIdle();
    // Headless: moves the virtual clock on, tick by tick, running the
    // program until idle after each tick; no further once the program has
    // ended. The advance is all the time the program gets: one that works
    // or waits on the clock past its end (a demo drawing for ever, never
    // looking at its input) is parked there, the clock exactly at the end,
    // as if it waited for input.
    void advanceTicks(uint32_t ticks);
    void advanceClocks(uint64_t clocks);
    // Headless: the program's last turn ended at the end of an advance, not
    // in a wait for input. It may never wait for input: running it until
    // idle could take for ever.
    bool outOfTime() const { return outOfTime_; }

    // Input, given while the program is parked (headless) or posted from a
    // frontend's thread (real time). Mouse coordinates are the driver's.
    // Keys go to the keyboard as the transitions of its keys, which it
    // sends to the program as scan codes with hardware interrupts; what
    // they mean is the firmware's. pushKeyTransition sends one key going
    // down or up, pushKeys several; pushKey strikes the keys that give the
    // word with the locks as they stand (keysForWord), false when none
    // does. Each is false when the keyboard holds too many bytes already.
    //
    // End with Ctrl and Alt held is the session's stop key, not the PC's:
    // it goes no further than here, and the program running now is ended
    // (dosEndProgramByUser) at the program thread's next look at the host,
    // whatever the program does meanwhile. Ctrl and Alt themselves reach
    // the program as any key.
    bool pushKey(uint16_t word);
    bool pushKeys(const std::vector<KeyTransition>& keys);
    bool pushKeyTransition(const KeyTransition& key);
    void moveMouse(int x, int y);
    // The mouse moved by mickeys, as a captured host pointer reports it.
    void moveMouseBy(int mickeysX, int mickeysY);
    void pressButton(int button);
    void releaseButton(int button);
    // The host's lock keys as they stand (shiftFlag:: lock bits), handed to
    // the firmware (keyboardSetLocks): taken in at the program's next poll
    // (real time), or at once (headless).
    void syncLocks(uint8_t lockFlags);
    // The stick on the game port: plugged in with its number of axes (up
    // to four; the window's first controller, or a test's), pulled out,
    // an axis moved (-32768..32767), a button going down or up. Refused
    // with --joystick none.
    void plugJoystick(int axisCount);
    void unplugJoystick();
    void moveJoystickAxis(int axis, int position);
    void setJoystickButton(int button, bool down);

    // Real time: blocks until the program has ended.
    void waitForEnd();
    // Asks the program's thread to stop at its next poll.
    void requestStop();

    bool ended() const { return ended_; }
    bool started() const { return started_; }
    // The session's exit code once it has ended, 0 before: the first
    // program's, 1 when it could not be run, or after a launch from the
    // menu the last menu run's.
    int exitCode() const { return exitCode_; }
    // Why the interpreter could not run, or what ended the program
    // abnormally. A first program that cannot run is told on the console,
    // as the interpreter tells it at its prompt.
    const std::string& failure() const { return failure_; }

    Machine& machine() { return *machine_; }
    const std::string& consoleOutput() const { return machine_->console.output; }
    uint32_t bellCount() const { return machine_->console.bellCount; }
    bool headless() const { return machine_->settings.clock == ClockMode::virtualClock; }

    // What the user is told beside the screen. The launch notice: a launch
    // from the menu whose ZBTMP.BAT met a program, folder or drive that is
    // not there, the first such line's, kept until the next launch begins
    // (standard error has it too). The passing notice: the last thing the
    // host or a device did that the user should hear of (a print job
    // written, a screenshot taken), for a frontend to show a while. Each
    // change counts noticeSerial up and wakes the watcher. Any thread.
    std::optional<LaunchNotice> launchNotice() const;
    struct PassingNotice {
        std::string text;
        uint64_t serial = 0;          // counts up with each notice; 0: none yet
    };
    PassingNotice passingNotice() const;
    uint64_t noticeSerial() const { return noticeSerial_; }
    void notify(std::string text);
    // Where F12's screenshots go (host/user_folders.h), with this machine's
    // drives kept clear of them; made if needed. Empty with the reason.
    std::string screenshotFolder(std::string* error) const;

    // Host time a runUntilIdle may take before the session gives up on it.
    void setWatchdogSeconds(int seconds) { watchdogSeconds_ = seconds; }

    // Real time: called on the program's thread at the moments its screen
    // may have changed and stands still: each time it is about to sleep,
    // at most once a display frame while it runs without sleeping, and once
    // when it ends. A frontend looks for changes there instead of polling
    // the screen. One watcher; null takes it away, and once that returns
    // no call is under way or comes.
    using Watcher = void (*)(void* user);
    void setWatcher(Watcher watcher, void* user);

    // HostLink
    void batchReport(const BatchReport& report) override;
    void deviceNotice(std::string_view text) override { notify(std::string(text)); }
    void waitForInput() override;
    void waitForTick() override;
    bool clockStandsWhileProgramsRun() const override { return headless(); }
    bool clockTakenByCode(uint64_t clocks) override;
    void waitForClock(uint64_t clocks) override;
    void pumpEvents() override;
    uint64_t elapsedClocks() override;
    bool onProgramThread() override;

private:
    enum class Turn : uint8_t { caller, program };
    struct HostEvent {
        enum Kind : uint8_t { key, move, motion, press, release, locks, stick, stickAxis, stickButton } kind;
        int a = 0, b = 0;             // key: the transition packed (packKey); locks: the lock bits; motion: mickeys;
                                      // stick: axes, b 0 pulled out; stickAxis: axis, position; stickButton: button, down
    };

    void threadMain(std::string program, std::string tail);
    // Real time: queues the event for the program's next look at the host.
    void postEvent(const HostEvent& e);
    void applyStickEvent(const HostEvent& e);
    // True when the transition is the stop key's End going down, or that
    // End going up again: it is taken here. Called by the one thread that
    // gives the session its input (the window's, or the script's).
    bool takenAsStopKey(const KeyTransition& key);
    // On the program thread: the stop key asked for, the program ends here.
    void endProgramIfAsked();
    void parkProgram();
    uint64_t realClocks() const;
    void waitRealUntilNextEvent(bool wakeOnEvent);
    // Headless: the clock moves to the next step of an advance that ends
    // at target; each step, the program runs until idle.
    void stepClockTowards(uint64_t target);
    void startInsideTheAdvance();

    std::unique_ptr<Machine> machine_;
    std::thread thread_;
    std::atomic<std::thread::id> programThread_{};
    std::mutex mutex_;
    std::condition_variable cv_;
    Turn turn_ = Turn::caller;
    bool started_ = false;
    std::atomic<bool> ended_{false};
    std::atomic<bool> stopping_{false};
    int exitCode_ = 0;
    std::string failure_;
    int watchdogSeconds_ = 60;

    uint64_t virtualClocks_ = 0;
    uint64_t advanceEnd_ = 0;         // the clock an advance under way ends at; 0: none
    bool outOfTime_ = false;          // the program's turn ended at advanceEnd_
    bool ranYet_ = false;             // the program has had a turn
    std::chrono::steady_clock::time_point realStart_;

    std::deque<HostEvent> events_;
    std::atomic<bool> eventsPending_{false};

    uint8_t heldForStop_ = 0;         // the Ctrl and Alt keys down, as the input thread gave them (STOP_*)
    bool stopEndDown_ = false;        // the End that was the stop key has not come up yet
    std::atomic<bool> stopAsked_{false};

    void callWatcher();
    void callWatcherAtFrame();
    void launchFailed(const BatchReport& report);

    mutable std::mutex noticeLock_;
    std::optional<LaunchNotice> launchNotice_;
    PassingNotice passingNotice_;
    std::atomic<uint64_t> noticeSerial_{0};
    std::string launchBatch_;      // the DOS path of the launch's batch file while it runs; program thread only
    bool launchFailSeen_ = false;  // its first failure has been noticed; program thread only

    std::mutex watcherLock_;
    Watcher watcher_ = nullptr;
    void* watcherUser_ = nullptr;
    std::atomic<bool> watched_{false};
    std::chrono::steady_clock::time_point lastWatch_{};
};
