// The picture resampled to the size the window shows it at, for sizes
// that are not a whole multiple of it: each window pixel is the average of
// the frame pixels it covers, weighted by how much of it each covers. That
// is what scaling up by nearest pixel to a whole multiple and then down by
// area gives, whatever the multiple: pixels stay sharp at every scale, and
// only the window pixels on a boundary between two frame pixels are a
// blend of the two, so no pixel comes out wider than its neighbours.
// Depends on the frame type of host/screenshot.h only, no toolkit. The
// scaler allocates its tables and the output frame when a size changes,
// nothing while the sizes stay.
#pragma once

#include <vector>

#include "host/screenshot.h"

class PictureScaler {
public:
    // Makes the output out of the given size for frames of the given size;
    // nothing is recomputed when both are the sizes already set.
    void setSizes(int frameWidth, int frameHeight, int outWidth, int outHeight);
    int outWidth() const { return out_.width; }
    int outHeight() const { return out_.height; }

    // Resamples the output pixels that part `a` of the frame reaches (a
    // frame of the set size) and gives them as an area of the output: the
    // same pixels as resampling the whole frame gives there.
    FrameArea scale(const Frame& frame, const FrameArea& a);
    const Frame& output() const { return out_; }

    // The output pixels that part `a` of the frame reaches: each one whose
    // footprint meets `a`.
    FrameArea reach(const FrameArea& a) const;

private:
    // One axis: for each output pixel, the frame pixels it covers from
    // first on, with their shares of the output pixel in units of 1/total.
    struct Axis {
        int frameSize = 0, outSize = 0;
        std::vector<int> first, count, weightAt;   // per output pixel
        std::vector<int> weights;                  // every output pixel's shares, in order
        void set(int frameSize, int outSize);
        int total() const { return frameSize; }
        int outFirst(int framePixel) const;        // the first output pixel that frame pixel reaches
        int outEnd(int framePixelEnd) const;       // one past the last that a run ending there reaches
    };

    Axis across_, down_;
    Frame out_;
};
