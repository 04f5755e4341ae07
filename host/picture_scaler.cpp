// The area resampling of picture_scaler.h. Output pixel o of an axis
// covers the frame's [o * F / O, (o + 1) * F / O) for a frame of F pixels
// shown in O; counted in units of 1/O of a frame pixel every bound is a
// whole number, so the shares are exact integers that add up to F.
// Allocates the tables and the output frame when a size changes.
#include "host/picture_scaler.h"

#include <algorithm>
#include <cstdint>

void PictureScaler::Axis::set(int frame, int out) {
    if (frame == frameSize && out == outSize) return;
    frameSize = frame;
    outSize = out;
    first.assign(std::size_t(out), 0);
    count.assign(std::size_t(out), 0);
    weightAt.assign(std::size_t(out), 0);
    weights.clear();
    for (int o = 0; o < out; ++o) {
        int64_t from = int64_t(o) * frame, to = int64_t(o + 1) * frame;   // in 1/out of a frame pixel
        int s = int(from / out);
        first[std::size_t(o)] = s;
        weightAt[std::size_t(o)] = int(weights.size());
        for (; int64_t(s) * out < to && s < frame; ++s) {
            int64_t overlap = std::min(to, int64_t(s + 1) * out) - std::max(from, int64_t(s) * out);
            weights.push_back(int(overlap));
        }
        count[std::size_t(o)] = s - first[std::size_t(o)];
    }
}

int PictureScaler::Axis::outFirst(int framePixel) const {
    return int(int64_t(framePixel) * outSize / frameSize);
}

int PictureScaler::Axis::outEnd(int framePixelEnd) const {
    return int((int64_t(framePixelEnd) * outSize + frameSize - 1) / frameSize);
}

void PictureScaler::setSizes(int frameWidth, int frameHeight, int outWidth, int outHeight) {
    frameWidth = std::max(frameWidth, 1);
    frameHeight = std::max(frameHeight, 1);
    outWidth = std::max(outWidth, 1);
    outHeight = std::max(outHeight, 1);
    across_.set(frameWidth, outWidth);
    down_.set(frameHeight, outHeight);
    if (out_.width != outWidth || out_.height != outHeight) {
        out_.width = outWidth;
        out_.height = outHeight;
        out_.rgb.assign(std::size_t(outWidth) * outHeight * 3, 0);
    }
}

FrameArea PictureScaler::reach(const FrameArea& a) const {
    if (a.empty() || across_.frameSize == 0) return {};
    int left = std::max(a.x, 0), top = std::max(a.y, 0);
    int right = std::min(a.x + a.width, across_.frameSize), bottom = std::min(a.y + a.height, down_.frameSize);
    if (right <= left || bottom <= top) return {};
    int x0 = across_.outFirst(left), x1 = across_.outEnd(right);
    int y0 = down_.outFirst(top), y1 = down_.outEnd(bottom);
    return {x0, y0, x1 - x0, y1 - y0};
}

FrameArea PictureScaler::scale(const Frame& frame, const FrameArea& a) {
    if (frame.width != across_.frameSize || frame.height != down_.frameSize) return {};
    FrameArea r = reach(a);
    // Shares are at most F each way, so a channel's sum stays below
    // 255 * 720 * 400 for the largest frame: it fits 32 bits.
    const uint32_t total = uint32_t(across_.total()) * uint32_t(down_.total());
    const uint32_t half = total / 2;
    for (int oy = r.y; oy < r.y + r.height; ++oy) {
        int fy = down_.first[std::size_t(oy)], ny = down_.count[std::size_t(oy)];
        const int* wy = &down_.weights[std::size_t(down_.weightAt[std::size_t(oy)])];
        uint8_t* to = &out_.rgb[(std::size_t(oy) * out_.width + r.x) * 3];
        for (int ox = r.x; ox < r.x + r.width; ++ox, to += 3) {
            int fx = across_.first[std::size_t(ox)], nx = across_.count[std::size_t(ox)];
            const int* wx = &across_.weights[std::size_t(across_.weightAt[std::size_t(ox)])];
            uint32_t red = 0, green = 0, blue = 0;
            for (int j = 0; j < ny; ++j) {
                const uint8_t* p = frame.pixel(fx, fy + j);
                for (int i = 0; i < nx; ++i, p += 3) {
                    uint32_t w = uint32_t(wx[i]) * uint32_t(wy[j]);
                    red += p[0] * w;
                    green += p[1] * w;
                    blue += p[2] * w;
                }
            }
            to[0] = uint8_t((red + half) / total);
            to[1] = uint8_t((green + half) / total);
            to[2] = uint8_t((blue + half) / total);
        }
    }
    return r;
}
