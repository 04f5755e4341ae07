// A device's sound changes on their way from its port handlers (the
// program's thread) to its synthesizer (the window's audio thread, or the
// program's own thread when the sound is captured). A small mutex guards
// the hand-over; the synthesizer takes the whole queue at once and works
// on it outside the lock. Depends on nothing. Allocates up to its capacity.
#pragma once

#include <cstddef>
#include <mutex>
#include <vector>

// With nobody rendering (a window without an audio device) changes would
// pile up for ever; past this many the newest are dropped, as nobody hears
// them anyway.
constexpr std::size_t kSoundQueueCapacity = 4096;

template <typename Change>
class SoundQueue {
public:
    void push(const Change& change) {
        std::lock_guard lock(lock_);
        if (items_.size() < kSoundQueueCapacity) items_.push_back(change);
    }
    // Moves everything queued into taken, oldest first; taken's own
    // allocation comes back for the next pushes.
    void takeAll(std::vector<Change>& taken) {
        taken.clear();
        std::lock_guard lock(lock_);
        items_.swap(taken);
    }

private:
    std::mutex lock_;
    std::vector<Change> items_;
};
