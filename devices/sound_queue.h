// A device's sound changes on their way from its port handlers (the
// program's thread) to the mixer that renders them (the window's audio
// thread, or the program's own thread when the sound is captured). A small
// mutex guards the hand-over; the renderer takes the whole queue at once
// and works on it outside the lock. The queue knows of the mixer only what
// a change needs before it is queued: that someone listens, and that what
// is rendered so far is brought up to the change's time, so that every
// change lands on the sample of its moment. Depends on nothing. Allocates
// up to its capacity.
#pragma once

#include <cstddef>
#include <mutex>
#include <vector>

// The rate the mixer renders at: a capture's (mono, 16-bit), and the one a
// window's stream is opened at.
constexpr int kSoundRate = 44100;

// With nobody rendering (a window without an audio device) changes would
// pile up for ever; past this many the newest are dropped, as nobody hears
// them anyway.
constexpr std::size_t kSoundQueueCapacity = 4096;

// What a device's queue needs of the mixer behind it.
class SoundMixer {
public:
    virtual ~SoundMixer() = default;
    // Renders what is due up to the machine's clock now (a capture does; a
    // stream renders as it plays).
    virtual void catchUp() = 0;
    // A change was queued behind what is rendered: a stream whose device
    // was let go in a silence takes it again.
    virtual void queued() {}
};

template <typename Change>
class SoundQueue {
public:
    // Called when the cards are fitted and their sound goes somewhere;
    // an unconnected queue takes nothing, as nobody would hear it.
    void connect(SoundMixer* mixer) { mixer_ = mixer; }
    bool listening() const { return mixer_ != nullptr; }

    // The device's change at the machine's clock now: the mixer catches up
    // to now, then the change is queued behind what it rendered.
    void send(const Change& change) {
        if (!mixer_) return;
        mixer_->catchUp();
        {
            std::lock_guard lock(lock_);
            if (items_.size() < kSoundQueueCapacity) items_.push_back(change);
        }
        mixer_->queued();
    }
    // Moves everything queued into taken, oldest first; taken's own
    // allocation comes back for the next changes. Rendering side.
    void takeAll(std::vector<Change>& taken) {
        taken.clear();
        std::lock_guard lock(lock_);
        items_.swap(taken);
    }

private:
    SoundMixer* mixer_ = nullptr;
    std::mutex lock_;
    std::vector<Change> items_;
};
