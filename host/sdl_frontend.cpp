// The SDL window of a real-time session: with its keyboard (window_keys.cpp)
// the one place that includes SDL, built as the window module
// (window_module.h) that window sessions load. Its state is one struct,
// WindowState; host events are taken in by one pump, keys posted as the
// PC keys of key_map.cpp's table. The program runs on
// the session's thread; this thread reads the machine's screen memory to
// present it and posts input through the session's queue, never writing
// the machine itself. What needs no toolkit (the screen's look and what
// changed, the title's text, the F12 shot, the host's devices) is in
// window_screen.cpp and window_host.cpp (window_parts.h), given plain
// values. Depends on SDL2, the session and the frame renderer.
// Allocates the window, renderer, one texture, two copies of the screen
// memory (the shown one and the program thread's last look), the picture
// resampled to the window's size where that is not a whole multiple of it
// and, while a sound plays, one audio device.
//
// The window is a monitor: its size is the user's (the first one chosen
// for the desktop), and every mode's frame fills it at the picture's shape
// (window_geometry.cpp: 320 x 200 in graphics, 720 x 400 in text, or 640 x
// 400 in 8-dot cells where those fill more of it), centred on black; with
// integer scaling at the largest whole multiple that fits. A mode change
// never resizes or moves it. A whole multiple goes to the toolkit as the
// frame, which it scales by nearest pixel; any other size is resampled
// here (picture_scaler.h) into a texture of the window picture's own size,
// so that a change costs the resampling of the part that changed, and a
// part scales to the very pixels the whole did.
//
// The host pointer drives the driver's position; for a program that hides
// the pointer and reads the mouse's motion a left click captures it (the
// toolkit's relative mode, the title says so) until Ctrl+F10, a mode set
// or the program's end, and its motion goes to the driver as mickeys.
//
// At rest it costs nothing: the program's thread says when its screen may
// have changed (Session::setWatcher), only the changed part is drawn
// again, and the audio device is let go while all is silent.
#define SDL_MAIN_HANDLED
#include "host/sdl_frontend.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "devices/sound_cards.h"
#include "host/picture_scaler.h"
#include "host/screenshot.h"
#include "host/session.h"
#include "host/window_keys.h"
#include "host/window_module.h"
#include "host/window_parts.h"
#include "platform/machine.h"
#include "platform/mouse_driver.h"
#include "platform/pc_firmware.h"

namespace {

using namespace window_parts;

constexpr int kDefaultRefreshHz = 60;           // when the display does not say

constexpr int kAudioBufferFrames = 1024;        // 23 ms at 44.1 kHz: few wakeups, still prompt
// After this much silence with no sound change the audio device is let
// go: an open device wakes its thread every buffer even when paused.
constexpr int kSilentFramesBeforeRelease = kSoundRate;   // one second


// What the window's own event says (its code).
enum WakeCode : Sint32 {
    wakeScreen = 1,    // the program's screen may have changed, or the program ended
    wakeQuiet = 2,     // the audio has been silent long enough to let the device go
    wakeSound = 3,     // a sound change came while the device was let go
};

// ---------------------------------------------------------------- the program thread's look

// Kept by the program's thread, which calls watchScreen at its still
// moments: what it last told the window of. Telling again only when
// something differs keeps a program that wakes at every tick from waking
// the window too.
struct Watch {
    Session* session = nullptr;
    Uint32 eventType = 0;
    bool looked = false;
    ScreenLook look;
    std::vector<uint8_t> memory;
    std::atomic<bool> told{false};      // an event is on its way; the window clears it when it takes it
    uint64_t noticeSerial = 0;          // the session's notices as last told
};

// An event pushed from another thread wakes the window's wait by an X
// message sent, on a connection of its own, to the window; one that the
// server takes only after the window is gone is an error that ends the
// process. The window therefore goes only once no push is under way and
// the last one has had time to arrive (settleWakes).
std::atomic<int> wakesPushing{0};
std::atomic<Clock::rep> lastWake{0};
constexpr auto kWakeArrival = std::chrono::milliseconds(20);

void postWake(Uint32 type, Sint32 code) {
    SDL_Event e{};
    e.type = type;
    e.user.code = code;
    ++wakesPushing;
    SDL_PushEvent(&e);
    lastWake = Clock::now().time_since_epoch().count();
    --wakesPushing;
}

// Called once nothing will push any more.
void settleWakes() {
    while (wakesPushing.load() > 0) std::this_thread::yield();
    Clock::time_point last{Clock::duration(lastWake.load())};
    std::this_thread::sleep_until(last + kWakeArrival);
    SDL_PumpEvents();
}

void watchScreen(void* user) {
    auto& w = *static_cast<Watch*>(user);
    Machine& m = w.session->machine();
    ScreenLook look = screenLook(m);
    const uint8_t* memory = screenMemory(m);
    std::size_t bytes = screenBytes(m);
    bool same = w.looked && look == w.look && w.memory.size() == bytes &&
                std::memcmp(w.memory.data(), memory, bytes) == 0;
    uint64_t notices = w.session->noticeSerial();
    if (same && notices == w.noticeSerial && !w.session->ended()) return;
    w.noticeSerial = notices;
    w.looked = true;
    w.look = look;
    w.memory.assign(memory, memory + bytes);
    if (!w.told.exchange(true)) postWake(w.eventType, wakeScreen);
}

// ---------------------------------------------------------------- sound

// The audio device and its hand-over between three threads: the audio
// thread (the callback), the program's (a sound change) and the window's
// (opening and closing). One device for the module: the callback and the
// sound listener reach it without a window to hand.
struct AudioOut {
    SDL_AudioDeviceID device = 0;       // window thread only; 0: none open
    std::atomic<bool> usable{false};    // a device opened once: it may be taken again
    std::atomic<Uint32> eventType{0};
    std::atomic<bool> open{false};
    std::atomic<uint64_t> changes{0};   // sound changes queued so far
    std::atomic<bool> soundTold{false}; // a wakeSound is on its way
    std::atomic<bool> quietTold{false}; // a wakeQuiet is on its way
    std::atomic<uint64_t> quietAt{0};   // the change count the silence began at
    int silentFrames = 0;               // audio thread only
    uint64_t silenceChanges = 0;        // audio thread only
};

AudioOut AUDIO;

// The audio thread's callback: the device pulls the mix of the machine's
// cards and bell. It runs at kSoundRate whatever the hardware does: SDL
// converts. A long silence with no change asks the window to let the
// device go.
void mixAudio(void*, Uint8* stream, int bytes) {
    auto* samples = reinterpret_cast<int16_t*>(stream);
    int frames = bytes / int(2 * sizeof(int16_t));
    uint64_t changes = AUDIO.changes.load();
    mixSoundCards(samples, frames, kSoundRate);
    bool silent = std::all_of(samples, samples + 2 * frames, [](int16_t v) { return v == 0; });
    if (!silent || changes != AUDIO.silenceChanges) {
        AUDIO.silentFrames = 0;
        AUDIO.silenceChanges = changes;
    }
    if (!silent) return;
    AUDIO.silentFrames += frames;
    if (AUDIO.silentFrames >= kSilentFramesBeforeRelease && !AUDIO.quietTold.exchange(true)) {
        AUDIO.quietAt = changes;
        postWake(AUDIO.eventType, wakeQuiet);
    }
}

// The program's thread, after a sound change was queued: a device let go
// is asked for again.
void soundChanged(void*) {
    AUDIO.changes.fetch_add(1);
    // Counted as pushing before usable is read: once closeAudio has made
    // it false, settleWakes either waits for this or this pushes nothing.
    ++wakesPushing;
    if (!AUDIO.open.load() && AUDIO.usable && !AUDIO.soundTold.exchange(true)) postWake(AUDIO.eventType, wakeSound);
    --wakesPushing;
}

bool openAudioDevice() {
    SDL_AudioSpec want{};
    want.freq = kSoundRate;
    want.format = AUDIO_S16SYS;
    want.channels = 2;   // the OPL3 pans its voices
    want.samples = kAudioBufferFrames;
    want.callback = mixAudio;
    AUDIO.silentFrames = 0;
    AUDIO.quietTold = false;
    AUDIO.device = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
    if (!AUDIO.device) return false;
    AUDIO.open = true;
    SDL_PauseAudioDevice(AUDIO.device, 0);
    return true;
}

void closeAudioDevice() {
    AUDIO.open = false;
    if (AUDIO.device) SDL_CloseAudioDevice(AUDIO.device);
    AUDIO.device = 0;
}

// ---------------------------------------------------------------- the window's state

struct WindowState {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;     // the picture as shown, without the text cursor
    Uint32 textureFormat = SDL_PIXELFORMAT_RGB24;
    int textureWidth = 0, textureHeight = 0;
    // The picture (the frame, or its 8-dot form) and its place in the
    // window at the last present; resampled: the texture holds it at that
    // place's size, else at its own.
    int pictureWidth = 0, pictureHeight = 0;
    PictureRect placed;
    bool resampled = false;
    PictureScaler scaler;
    std::vector<uint8_t> converted;     // the frame in textureFormat, when that is not RGB24
    bool software = false;              // the renderer draws into the window's own image
    bool aspect = false;
    WindowScaling scaling = WindowScaling::sharp;
    bool audioWanted = true;
    bool audioTried = false;
    Uint32 eventType = 0;               // the window's own event (WakeCode)
    DesktopRect usable;                 // the desktop's usable area at the start; empty: not measured
    WindowSize size;                    // the first size
    bool framed = false;                // the window manager's frame was seen, or its time is past

    Frame frame;                        // the last frame rendered
    bool narrow = false;                // the text is shown in 8-dot cells (narrowed)
    Frame narrowed;                     // the frame so, 640 x 400
    Frame shot;                         // F12's frame
    ShownScreen shown;
    std::vector<uint8_t> looking;       // the screen memory as this look found it
    bool redraw = true;                 // the window needs a whole present whether or not the screen changed
    Clock::duration framePeriod{};
    Clock::time_point lastPresent{};
    Clock::time_point start{};

    int shotSerial = 0;
    bool enterTaken = false;            // Enter went down with Alt for the full screen: its release is ours too

    // The host pointer captured for a program that reads the mouse's
    // motion (mouse_driver.h's wish): motion goes to it as mickeys.
    std::string title;                  // the window's own title, without the capture's note
    bool captured = false;
    uint32_t capturedAt = 0;            // the wish's ends count when it began
    bool swallowRelease = false;        // the capturing click's release is not the program's
    // What the user is told in the title after the window's own: a passing
    // notice for a few seconds, else a failed launch's until the next one.
    uint64_t noticesSeen = 0;           // the session's notice serial as last shown
    uint64_t passingSeen = 0;           // its passing notice's
    std::string passing;                // shown until passingUntil
    Clock::time_point passingUntil{};
    std::string launchFailure;
    std::string titleShown;

    Watch watch;

    // The stick on the game port: the first game controller, or else the
    // first joystick, that the host reports; null both when none is open.
    bool sticksWanted = false;          // --joystick auto: the subsystem was started
    SDL_GameController* controller = nullptr;
    SDL_Joystick* joystick = nullptr;
    SDL_JoystickID stickId = -1;

    void (*presented)(void*, const Frame&) = nullptr;
    void* presentedUser = nullptr;
};

// ---------------------------------------------------------------- what changed

// The copy goes into w.looking so that a present can keep it as the shown
// memory without copying again.
ScreenDiff screenDiff(WindowState& w, Machine& m, ScreenLook* look) {
    *look = screenLook(m);
    w.looking.assign(screenMemory(m), screenMemory(m) + screenBytes(m));
    return compareScreens(w.shown, *look, w.looking, w.redraw || !w.texture, w.start);
}

// ---------------------------------------------------------------- drawing

// Text is shown in 8-dot cells (host/screenshot.h) where they fill more
// of the window: every line of the glyphs kept, and the graphics' shape.
bool showsNarrowText(const WindowState& w, bool graphics, int outWidth, int outHeight) {
    return !graphics && showsEightDotText(outWidth, outHeight, w.scaling, w.aspect);
}

// A part of the frame in the picture's pixels.
FrameArea inPicture(const WindowState& w, const FrameArea& a) { return w.narrow ? narrowTextArea(a) : a; }

const Frame& pictureFrame(const WindowState& w) { return w.narrow ? w.narrowed : w.frame; }

// Sends the pixels in `a` of f, the texture's own, to the texture, made
// anew at a new size.
void uploadTexture(WindowState& w, const Frame& f, const FrameArea& a) {
    if (!w.texture || w.textureWidth != f.width || w.textureHeight != f.height) {
        if (w.texture) SDL_DestroyTexture(w.texture);
        w.texture = SDL_CreateTexture(w.renderer, w.textureFormat, SDL_TEXTUREACCESS_STREAMING, f.width, f.height);
        w.textureWidth = f.width;
        w.textureHeight = f.height;
        // Either the picture at a whole multiple or already at its size.
        if (w.texture) SDL_SetTextureScaleMode(w.texture, SDL_ScaleModeNearest);
    }
    if (!w.texture || a.empty()) return;
    SDL_Rect rect{a.x, a.y, a.width, a.height};
    const uint8_t* from = f.pixel(a.x, a.y);
    int fromPitch = f.width * 3;
    if (w.textureFormat == SDL_PIXELFORMAT_RGB24) {
        SDL_UpdateTexture(w.texture, &rect, from, fromPitch);
        return;
    }
    // Converted once per change here rather than at every present, where
    // the software renderer would convert pixel by pixel while scaling.
    int pitch = a.width * SDL_BYTESPERPIXEL(w.textureFormat);
    w.converted.resize(std::size_t(pitch) * a.height);
    SDL_ConvertPixels(a.width, a.height, SDL_PIXELFORMAT_RGB24, from, fromPitch, w.textureFormat, w.converted.data(),
                      pitch);
    SDL_UpdateTexture(w.texture, &rect, w.converted.data(), pitch);
}

// The picture's pixels in `a` (its own) to the texture: as they are at a
// whole multiple, else resampled to where the window shows them (all of
// them when the size changed).
void uploadPicture(WindowState& w, const FrameArea& a, bool whole) {
    const Frame& f = pictureFrame(w);
    if (!w.resampled) return uploadTexture(w, f, whole ? FrameArea{0, 0, f.width, f.height} : a);
    bool sized = w.scaler.outWidth() == w.placed.width && w.scaler.outHeight() == w.placed.height &&
                 w.pictureWidth == f.width && w.pictureHeight == f.height;
    w.scaler.setSizes(f.width, f.height, w.placed.width, w.placed.height);
    FrameArea part = whole || !sized || w.textureWidth != w.placed.width || w.textureHeight != w.placed.height
                         ? FrameArea{0, 0, f.width, f.height}
                         : a;
    uploadTexture(w, w.scaler.output(), w.scaler.scale(f, part));
}

// A part of the picture (in its own pixels) where the window shows it.
SDL_Rect inWindow(const WindowState& w, const PictureRect& r, const FrameArea& a) {
    auto across = [&](int pixel) { return r.x + pixel * r.width / std::max(w.pictureWidth, 1); };
    auto down = [&](int line) { return r.y + line * r.height / std::max(w.pictureHeight, 1); };
    int left = across(a.x), right = across(a.x + a.width);
    int top = down(a.y), bottom = down(a.y + a.height);
    return {left, top, std::max(1, right - left), std::max(1, bottom - top)};
}

// The texture's pixels that show a part of the picture: the part itself
// at a whole multiple, else the window pixels resampled from it.
SDL_Rect inTexture(const WindowState& w, const FrameArea& a) {
    FrameArea t = w.resampled ? w.scaler.reach(a) : a;
    return {t.x, t.y, t.width, t.height};
}

// The cursor is drawn over the picture, not into the frame, so a blink
// costs no rendering; it takes the foreground colour of its cell, as the
// VGA draws it.
void drawTextCursor(WindowState& w, Machine& m, const PictureRect& r) {
    const TextCursor& c = w.shown.look.cursor;
    if (!c.shown || !w.shown.blinkOn) return;
    std::array<uint8_t, 3> colour = cursorColour(m, c);
    SDL_Rect box = inWindow(w, r, inPicture(w, cursorArea(c)));
    SDL_SetRenderDrawColor(w.renderer, colour[0], colour[1], colour[2], 255);
    SDL_RenderFillRect(w.renderer, &box);
}

// Parts of the picture with the software renderer: the window's image
// still holds the last present, so only the parts that changed are copied
// again (the picture's pixels, then the cursor over them) and only they
// are sent to the display. The texture is the picture at a whole multiple
// or at its shown size, so a part scales to exactly the pixels the whole
// did.
bool presentParts(WindowState& w, Machine& m, const PictureRect& r, const FrameArea* parts, int count) {
    if (!w.software) return false;
    std::array<SDL_Rect, 4> rects{};
    int n = 0;
    for (int i = 0; i < count && n < int(rects.size()); ++i) {
        if (parts[i].empty()) continue;
        SDL_Rect from = inTexture(w, parts[i]);
        if (from.w <= 0 || from.h <= 0) continue;
        rects[n] = w.resampled ? SDL_Rect{r.x + from.x, r.y + from.y, from.w, from.h} : inWindow(w, r, parts[i]);
        SDL_RenderCopy(w.renderer, w.texture, &from, &rects[n]);
        ++n;
    }
    drawTextCursor(w, m, r);
    SDL_RenderFlush(w.renderer);
    return n == 0 || SDL_UpdateWindowSurfaceRects(w.window, rects.data(), n) == 0;
}

void present(WindowState& w, Machine& m, const ScreenDiff& d, const ScreenLook& look) {
    int outWidth = 0, outHeight = 0;
    SDL_GetRendererOutputSize(w.renderer, &outWidth, &outHeight);
    bool narrow = showsNarrowText(w, look.kind != FrameKind::text, outWidth, outHeight);
    FrameArea cursorWas = inPicture(w, cursorArea(w.shown.look.cursor));
    bool whole = d.whole || narrow != w.narrow;
    w.narrow = narrow;
    FrameArea drawn;
    if (whole) drawn = renderFrameArea(m, w.frame, true, kWholeFrame);
    else if (!d.area.empty()) drawn = renderFrameArea(m, w.frame, true, d.area);
    if (whole) drawn = {0, 0, w.frame.width, w.frame.height};
    if (w.narrow && !drawn.empty()) narrowTextFrame(w.frame, textLayout(m).cellPixels, drawn, w.narrowed);
    drawn = inPicture(w, drawn);

    const Frame& picture = pictureFrame(w);
    PictureRect r = pictureRect(outWidth, outHeight, w.scaling, w.aspect, picture.width, picture.height);
    bool resampled = r.width % picture.width != 0 || r.height % picture.height != 0;
    // A new place or size of the picture in the window is a new texture.
    bool moved = r.x != w.placed.x || r.y != w.placed.y || r.width != w.placed.width ||
                 r.height != w.placed.height || resampled != w.resampled || picture.width != w.pictureWidth ||
                 picture.height != w.pictureHeight;
    whole = whole || moved;
    w.placed = r;
    w.resampled = resampled;
    if (!drawn.empty() || !w.texture || moved) uploadPicture(w, drawn, whole);
    w.pictureWidth = picture.width;
    w.pictureHeight = picture.height;
    // What was copied is what the frame was drawn from, or older: a write
    // since shows as a change at the next look, never as a lost one.
    w.shown.valid = true;
    w.shown.look = look;
    w.shown.memory.swap(w.looking);
    w.shown.blinkOn = blinkPhaseOn(w.start);

    const FrameArea parts[] = {drawn, cursorWas, inPicture(w, cursorArea(look.cursor))};
    bool partly = !whole && w.texture && presentParts(w, m, r, parts, 3);
    if (!partly) {
        SDL_Rect target{r.x, r.y, r.width, r.height};
        SDL_SetRenderDrawColor(w.renderer, 0, 0, 0, 255);
        SDL_RenderClear(w.renderer);
        if (w.texture) SDL_RenderCopy(w.renderer, w.texture, nullptr, &target);
        drawTextCursor(w, m, r);
        SDL_RenderPresent(w.renderer);
    }
    w.lastPresent = Clock::now();
    w.redraw = false;
    if (w.presented) w.presented(w.presentedUser, w.frame);
}

// ---------------------------------------------------------------- the title

constexpr auto kPassingShown = std::chrono::seconds(5);

// The window's own title, what the user is told, and the capture's note;
// set only when its text changes.
void showTitle(WindowState& w) {
    std::string title = titleText(w.title, w.passing, w.launchFailure, w.captured);
    if (title == w.titleShown) return;
    w.titleShown = title;
    SDL_SetWindowTitle(w.window, title.c_str());
}

void showPassing(WindowState& w, std::string text) {
    w.passing = std::move(text);
    w.passingUntil = Clock::now() + kPassingShown;
}

// Takes in the session's notices and lets a passing one go when its time
// is up; the title is set only when its text changes.
void updateTitle(WindowState& w, Session& s) {
    uint64_t serial = s.noticeSerial();
    if (serial != w.noticesSeen) {
        w.noticesSeen = serial;
        Session::PassingNotice passing = s.passingNotice();
        if (passing.serial != w.passingSeen) {
            w.passingSeen = passing.serial;
            showPassing(w, passing.text);
        }
        std::optional<LaunchNotice> launch = s.launchNotice();
        w.launchFailure = launch ? launch->shortText() : "";
    }
    if (!w.passing.empty() && Clock::now() >= w.passingUntil) w.passing.clear();
    showTitle(w);
}

// F12: the shot, and what became of it in the title.
void saveScreenshot(WindowState& w, Session& s) {
    showPassing(w, takeScreenshot(s, w.shot, &w.shotSerial));
    updateTitle(w, s);
}

// ---------------------------------------------------------------- input

// Window coordinates (the pointer's) in the renderer's output pixels (the
// picture's), which differ on a display that scales windows.
DriverPoint driverPoint(const WindowState& w, int x, int y) {
    int width = 0, height = 0, outWidth = 0, outHeight = 0;
    SDL_GetWindowSize(w.window, &width, &height);
    SDL_GetRendererOutputSize(w.renderer, &outWidth, &outHeight);
    return pointerInDriver(x, y, {width, height}, {outWidth, outHeight}, w.scaling, w.aspect,
                           {w.pictureWidth, w.pictureHeight});
}

int driverButton(Uint8 sdlButton) {
    switch (sdlButton) {
    case SDL_BUTTON_LEFT: return 0;
    case SDL_BUTTON_RIGHT: return 1;
    case SDL_BUTTON_MIDDLE: return 2;
    default: return -1;
    }
}

// ---------------------------------------------------------------- the captured pointer

void releasePointer(WindowState& w) {
    if (!w.captured) return;
    w.captured = false;
    SDL_SetRelativeMouseMode(SDL_FALSE);
    showTitle(w);
}

// A left click takes the pointer only for a program that hides it and
// reads the motion; the menu and the editors show theirs and never do.
bool capturePointer(WindowState& w, Machine& m) {
    MouseMotionWish wish = mouseMotionWish(m);
    if (w.captured || !wish.wanted || SDL_SetRelativeMouseMode(SDL_TRUE) != 0) return false;
    w.captured = true;
    w.capturedAt = wish.ends;
    showTitle(w);
    return true;
}

// The capture lasts while the program that asked goes on wanting it:
// a reset, a mode set or the program's end gives the pointer back.
void checkCapture(WindowState& w, Machine& m) {
    if (!w.captured) return;
    MouseMotionWish wish = mouseMotionWish(m);
    if (!wish.wanted || wish.ends != w.capturedAt) releasePointer(w);
}

void toggleFullScreen(WindowState& w) {
    bool full = SDL_GetWindowFlags(w.window) & SDL_WINDOW_FULLSCREEN_DESKTOP;
    SDL_SetWindowFullscreen(w.window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    w.redraw = true;
}

// ---------------------------------------------------------------- sound, opened and let go

// The drivers SDL would try by itself, in its order, less those that
// triedByDefault leaves out (window_host.cpp):
// the first that opens a device is kept. A driver named in
// SDL_AUDIODRIVER is the user's choice, left to SDL. Without any, one line
// says so and the session goes on silent.
void openAudio(WindowState& w) {
    w.audioTried = true;
    AUDIO.eventType = w.eventType;
    std::string tried;
    bool opened = false;
    const char* chosen = std::getenv("SDL_AUDIODRIVER");
    if (chosen && *chosen) {
        opened = SDL_AudioInit(nullptr) == 0 && openAudioDevice();
        tried = chosen;
        if (!opened) tried += std::string(": ") + SDL_GetError();
    } else {
        bool soundCard = hostHasSoundCard();
        for (int i = 0; i < SDL_GetNumAudioDrivers() && !opened; ++i) {
            const char* driver = SDL_GetAudioDriver(i);
            if (!triedByDefault(driver, soundCard)) continue;
            opened = SDL_AudioInit(driver) == 0 && openAudioDevice();
            if (!opened) {
                SDL_AudioQuit();
                tried += (tried.empty() ? "" : ", ") + std::string(driver);
            }
        }
    }
    if (!opened) {
        std::fprintf(stderr, "zbmenu: no sound: no audio output could be opened (%s); going on without sound\n",
                     tried.empty() ? "no driver to try" : tried.c_str());
        return;
    }
    AUDIO.usable = true;
    setSoundListener(soundChanged, nullptr);
}

void letAudioGo() {
    // A sound may have come while the quiet was on its way.
    uint64_t quietAt = AUDIO.quietAt.load();
    if (!AUDIO.device || AUDIO.changes.load() != quietAt) {
        AUDIO.quietTold = false;
        return;
    }
    closeAudioDevice();
    // And one may have come while the device closed: it was not told.
    if (AUDIO.changes.load() != quietAt) openAudioDevice();
}

void takeAudioAgain() {
    AUDIO.soundTold = false;
    if (AUDIO.device || !AUDIO.usable) return;
    if (!openAudioDevice()) {
        AUDIO.usable = false;
        std::fprintf(stderr, "zbmenu: no sound: the audio output went away (%s)\n", SDL_GetError());
    }
}

void closeAudio() {
    setSoundListener(nullptr, nullptr);
    AUDIO.usable = false;
    closeAudioDevice();
    SDL_AudioQuit();
}

// ---------------------------------------------------------------- host events

// A window manager puts its frame where the window asked to go, and says
// how large the frame is only once it has framed the window: then the
// frame is centred instead, once, in the first moments of the window.
constexpr auto kFramingTime = std::chrono::seconds(1);

void centreFrame(WindowState& w) {
    if (w.framed || w.usable.width <= 0) return;
    if (Clock::now() - w.start > kFramingTime) {
        w.framed = true;
        return;
    }
    WindowBorders frame{0, 0, 0, 0};
    if (SDL_GetWindowBordersSize(w.window, &frame.top, &frame.left, &frame.bottom, &frame.right) != 0 ||
        frame.top + frame.left + frame.bottom + frame.right == 0)
        return;
    w.framed = true;
    DesktopRect at = centreWindow(w.usable, w.size, frame);
    SDL_SetWindowPosition(w.window, at.x, at.y);
}

// ---------------------------------------------------------------- the stick

// A controller's sticks are the game port's two sticks, its face buttons
// the port's four; a plain joystick's first axes and buttons in order.
constexpr SDL_GameControllerAxis CONTROLLER_AXES[kJoystickAxes] = {
    SDL_CONTROLLER_AXIS_LEFTX, SDL_CONTROLLER_AXIS_LEFTY, SDL_CONTROLLER_AXIS_RIGHTX, SDL_CONTROLLER_AXIS_RIGHTY,
};
constexpr SDL_GameControllerButton CONTROLLER_BUTTONS[kJoystickButtons] = {
    SDL_CONTROLLER_BUTTON_A, SDL_CONTROLLER_BUTTON_B, SDL_CONTROLLER_BUTTON_X, SDL_CONTROLLER_BUTTON_Y,
};

void startSticks(WindowState& w, const MachineSettings& settings) {
    if (settings.joystick != JoystickFitting::automatic) return;
    // No stick is no failure: the port reads empty.
    w.sticksWanted = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
}

void closeStick(WindowState& w) {
    if (w.controller) SDL_GameControllerClose(w.controller);
    if (w.joystick) SDL_JoystickClose(w.joystick);
    w.controller = nullptr;
    w.joystick = nullptr;
    w.stickId = -1;
}

// A device came: the first one is the stick, as long as it stays. The
// toolkit reports a controller both as a controller and as a joystick;
// the controller's event opens it as one.
void stickAdded(WindowState& w, Session& s, int index, bool asController) {
    if (!w.sticksWanted || w.controller || w.joystick) return;
    if (asController != bool(SDL_IsGameController(index))) return;
    if (asController) {
        w.controller = SDL_GameControllerOpen(index);
        if (!w.controller) return;
        w.stickId = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(w.controller));
        s.plugJoystick(kJoystickAxes);
        return;
    }
    w.joystick = SDL_JoystickOpen(index);
    if (!w.joystick) return;
    w.stickId = SDL_JoystickInstanceID(w.joystick);
    s.plugJoystick(std::min(SDL_JoystickNumAxes(w.joystick), kJoystickAxes));
}

void stickRemoved(WindowState& w, Session& s, SDL_JoystickID id) {
    if (id != w.stickId || w.stickId < 0) return;
    closeStick(w);
    s.unplugJoystick();
}

// The stick's events as the session's; false for an event that is not one.
bool stickEvent(WindowState& w, Session& s, const SDL_Event& e) {
    switch (e.type) {
    case SDL_CONTROLLERDEVICEADDED: stickAdded(w, s, e.cdevice.which, true); return true;
    case SDL_JOYDEVICEADDED: stickAdded(w, s, e.jdevice.which, false); return true;
    case SDL_CONTROLLERDEVICEREMOVED: stickRemoved(w, s, e.cdevice.which); return true;
    case SDL_JOYDEVICEREMOVED: stickRemoved(w, s, e.jdevice.which); return true;
    case SDL_CONTROLLERAXISMOTION:
        if (!w.controller || e.caxis.which != w.stickId) return true;
        for (int a = 0; a < kJoystickAxes; ++a)
            if (e.caxis.axis == CONTROLLER_AXES[a]) s.moveJoystickAxis(a, e.caxis.value);
        return true;
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
        if (!w.controller || e.cbutton.which != w.stickId) return true;
        for (int b = 0; b < kJoystickButtons; ++b)
            if (e.cbutton.button == CONTROLLER_BUTTONS[b])
                s.setJoystickButton(b, e.type == SDL_CONTROLLERBUTTONDOWN);
        return true;
    case SDL_JOYAXISMOTION:
        if (w.joystick && e.jaxis.which == w.stickId) s.moveJoystickAxis(e.jaxis.axis, e.jaxis.value);
        return true;
    case SDL_JOYBUTTONDOWN:
    case SDL_JOYBUTTONUP:
        if (w.joystick && e.jbutton.which == w.stickId)
            s.setJoystickButton(e.jbutton.button, e.type == SDL_JOYBUTTONDOWN);
        return true;
    default:
        return false;
    }
}

// Takes in the host events that arrived within waitMs, or at once the ones
// already there. False when the window was closed.
bool pumpHostEvents(WindowState& w, Session& s, int waitMs) {
    SDL_Event e;
    if (!SDL_WaitEventTimeout(&e, waitMs)) return true;
    do {
        if (e.type == w.eventType) {
            switch (e.user.code) {
            case wakeScreen: w.watch.told = false; break;
            case wakeQuiet: letAudioGo(); break;
            case wakeSound: takeAudioAgain(); break;
            default: break;
            }
            continue;
        }
        if (stickEvent(w, s, e)) continue;
        switch (e.type) {
        case SDL_QUIT:
            return false;
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_CLOSE) return false;
            centreFrame(w);
            // The locks may have changed in another window meanwhile; Shift,
            // Ctrl and Alt need nothing of the kind: the toolkit lets every
            // held key up when the window loses the keyboard.
            if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED || e.window.event == SDL_WINDOWEVENT_FOCUS_LOST)
                s.syncLocks(windowLocks());
            w.redraw = true;
            break;
        case SDL_KEYDOWN: {
            const SDL_Keysym& k = e.key.keysym;
            if (k.sym == SDLK_RETURN && (k.mod & KMOD_ALT)) {
                if (!e.key.repeat) toggleFullScreen(w);
                w.enterTaken = true;
                break;
            }
            if (k.sym == SDLK_F12) {
                if (!e.key.repeat) saveScreenshot(w, s);
                break;
            }
            if (k.sym == SDLK_F10 && (k.mod & KMOD_CTRL) && w.captured) {
                releasePointer(w);
                break;
            }
            postWindowKey(s, e);
            break;
        }
        case SDL_KEYUP:
            // The window's own keys come up as unseen as they went down:
            // a program watching the keyboard's bytes would see a key
            // released that was never pressed.
            if (e.key.keysym.sym == SDLK_F12) break;
            if (e.key.keysym.sym == SDLK_RETURN && std::exchange(w.enterTaken, false)) break;
            postWindowKey(s, e);
            break;
        case SDL_TEXTINPUT: postWindowKey(s, e); break;
        case SDL_MOUSEMOTION: {
            if (w.captured) {
                // One host pixel of motion is one mickey, as a mouse counts.
                if (e.motion.xrel || e.motion.yrel) s.moveMouseBy(e.motion.xrel, e.motion.yrel);
                break;
            }
            DriverPoint p = driverPoint(w, e.motion.x, e.motion.y);
            s.moveMouse(p.x, p.y);
            break;
        }
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            int button = driverButton(e.button.button);
            if (button < 0) break;
            if (e.type == SDL_MOUSEBUTTONDOWN && button == 0 && capturePointer(w, s.machine())) {
                w.swallowRelease = true;
                break;
            }
            if (e.type == SDL_MOUSEBUTTONUP && button == 0 && w.swallowRelease) {
                w.swallowRelease = false;
                break;
            }
            // Captured, the pointer's place is the driver's own.
            if (!w.captured) {
                DriverPoint p = driverPoint(w, e.button.x, e.button.y);
                s.moveMouse(p.x, p.y);
            }
            if (e.type == SDL_MOUSEBUTTONDOWN) s.pressButton(button);
            else s.releaseButton(button);
            break;
        }
        default:
            break;
        }
    } while (SDL_PollEvent(&e));
    return true;
}

// ---------------------------------------------------------------- opening and closing

// A GL that rasterises on the CPU (a display without a GPU, such as a
// virtual X server) costs far more per frame, in time and memory, than
// SDL's own software renderer drawing into the window's shared image.
bool rasterisesOnCpu(SDL_Renderer* renderer) {
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(renderer, &info) != 0 || std::strncmp(info.name, "opengl", 6) != 0) return false;
    using GetString = const unsigned char* (*)(unsigned);
    constexpr unsigned GL_RENDERER_NAME = 0x1F01;
    auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    const char* name = getString ? reinterpret_cast<const char*>(getString(GL_RENDERER_NAME)) : nullptr;
    return name && (std::strstr(name, "llvmpipe") || std::strstr(name, "softpipe") || std::strstr(name, "Software"));
}

// The GPU's renderer with vsync where there is a GPU; else the software one.
SDL_Renderer* createRenderer(SDL_Window* window) {
    SDL_Renderer* r = nullptr;
    if (hostHasGpu()) r = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    if (r && !rasterisesOnCpu(r)) return r;
    if (r) SDL_DestroyRenderer(r);
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    return SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
}

DesktopRect desktopRect(const SDL_Rect& r) { return {r.x, r.y, r.w, r.h}; }

bool openWindow(WindowState& w, const WindowOptions& o, std::string_view program, std::string* error) {
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        *error = SDL_GetError();
        return false;
    }
    // Without a display SDL falls back to drivers that show nothing; a
    // window no one can see would leave the program running unreachable.
    std::string_view driver = SDL_GetCurrentVideoDriver();
    if ((driver == "offscreen" || driver == "dummy") && !std::getenv("SDL_VIDEODRIVER")) {
        *error = "there is no display to show it on (is DISPLAY set?); --headless runs without one";
        return false;
    }
    w.aspect = o.aspect;
    w.scaling = o.scaling;
    w.audioWanted = o.audio;
    w.eventType = SDL_RegisterEvents(1);
    w.watch.eventType = w.eventType;
    SDL_Rect screen{}, usable{};
    bool measured = SDL_GetDisplayBounds(0, &screen) == 0 && screen.w > 0 && screen.h > 0;
    if (measured && (SDL_GetDisplayUsableBounds(0, &usable) != 0 || usable.w <= 0 || usable.h <= 0)) usable = screen;
    // The size leaves room for a frame of a usual size; the place is the
    // window's own until the window system says how it frames it.
    WindowSize size = firstWindowSize(desktopRect(usable), desktopRect(screen), o.scale, o.aspect);
    DesktopRect at = centreWindow(desktopRect(usable), size, WindowBorders{0, 0, 0, 0});
    w.title = "zbmenu" + std::string(TITLE_SEPARATOR) + std::string(program);
    w.titleShown = w.title;
    w.window = SDL_CreateWindow(w.title.c_str(), measured ? at.x : int(SDL_WINDOWPOS_CENTERED),
                                measured ? at.y : int(SDL_WINDOWPOS_CENTERED), size.width, size.height,
                                SDL_WINDOW_RESIZABLE);
    w.usable = measured ? desktopRect(usable) : DesktopRect{};
    w.size = size;
    if (w.window) w.renderer = createRenderer(w.window);
    if (!w.renderer) {
        *error = SDL_GetError();
        return false;
    }
    SDL_ShowCursor(SDL_DISABLE);
    SDL_RendererInfo info{};
    w.software = SDL_GetRendererInfo(w.renderer, &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE);
    // Textures in the window's own format blit without a conversion per
    // pixel at each present.
    Uint32 windowFormat = SDL_GetWindowPixelFormat(w.window);
    if (windowFormat != SDL_PIXELFORMAT_UNKNOWN && SDL_BYTESPERPIXEL(windowFormat) == 4) w.textureFormat = windowFormat;
    SDL_DisplayMode mode{};
    int hz = SDL_GetWindowDisplayMode(w.window, &mode) == 0 && mode.refresh_rate > 0 ? mode.refresh_rate
                                                                                     : kDefaultRefreshHz;
    // A little under one display frame: with vsync the present itself waits
    // for the frame, and a change just short of it should not miss it.
    w.framePeriod = std::chrono::microseconds(900000 / hz);
    w.shown.memory.reserve(std::size_t(kGraphicsWidth) * kGraphicsHeight);
    w.looking.reserve(std::size_t(kGraphicsWidth) * kGraphicsHeight);
    w.presented = o.presented;
    w.presentedUser = o.presentedUser;
    w.start = Clock::now();
    return true;
}

void closeWindow(WindowState& w) {
    if (w.audioTried) closeAudio();
    closeStick(w);
    settleWakes();
    if (w.texture) SDL_DestroyTexture(w.texture);
    if (w.renderer) SDL_DestroyRenderer(w.renderer);
    if (w.window) SDL_DestroyWindow(w.window);
    SDL_Quit();
}

int waitMilliseconds(const WindowState& w, bool changeWaiting) {
    return pumpWait(changeWaiting, w.lastPresent + w.framePeriod, w.shown.look.cursor.shown, w.start,
                    !w.passing.empty(), w.passingUntil);
}

void injectKey(HostKey key) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    e.key.keysym.sym = key;
    SDL_PushEvent(&e);
    e.type = SDL_KEYUP;
    e.key.state = SDL_RELEASED;
    SDL_PushEvent(&e);
}

int run(Session& session, std::string_view program, std::string_view tail, const WindowOptions& options) {
    WindowState w;
    std::string error;
    if (!openWindow(w, options, program, &error)) {
        std::fprintf(stderr, "zbmenu: cannot open the window: %s\n", error.c_str());
        closeWindow(w);
        return 1;
    }
    w.watch.session = &session;
    startSticks(w, session.machine().settings);
    session.setWatcher(watchScreen, &w.watch);
    session.start(program, tail);
    session.syncLocks(windowLocks());
    bool open = true;
    bool changeWaiting = false;
    while (open && !session.ended()) {
        open = pumpHostEvents(w, session, waitMilliseconds(w, changeWaiting));
        checkCapture(w, session.machine());
        updateTitle(w, session);
        ScreenLook look;
        ScreenDiff diff = screenDiff(w, session.machine(), &look);
        changeWaiting = diff.any();
        if (changeWaiting && Clock::now() >= w.lastPresent + w.framePeriod) {
            present(w, session.machine(), diff, look);
            changeWaiting = false;
            // The sound is opened once the first frame is out: a driver
            // that is slow to fail then delays nothing the user sees.
            if (w.audioWanted && !w.audioTried) openAudio(w);
        }
    }
    session.setWatcher(nullptr, nullptr);
    closeWindow(w);
    // The window closed under a running program: it is stopped at its next
    // poll, and the session's end joins its thread.
    if (!open) {
        session.requestStop();
        return 0;
    }
    return session.exitCode();
}

// The desktop's own message box, shown before the window exists: SDL
// may show one before it is set up, but is set up here all the same so
// that a display it cannot reach says so instead of hanging.
int ask(std::string_view title, std::string_view text, std::string_view yes, std::string_view no) {
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return -1;
    std::string t(title), m(text), y(yes), n(no);
    const SDL_MessageBoxButtonData buttons[] = {
        {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0, n.c_str()},
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 1, y.c_str()},
    };
    const SDL_MessageBoxData box{SDL_MESSAGEBOX_INFORMATION, nullptr, t.c_str(), m.c_str(), 2, buttons, nullptr};
    int pressed = -1;
    bool shown = SDL_ShowMessageBox(&box, &pressed) == 0;
    SDL_Quit();
    if (!shown) return -1;
    return pressed == 1 ? 1 : 0;
}

constexpr WindowModule TABLE = {run, injectKey, ask};

}  // namespace

extern "C" const void* zbWindowModule() { return &TABLE; }
