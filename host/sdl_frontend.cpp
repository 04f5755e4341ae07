// The SDL window of a real-time session: the one place that includes SDL,
// built as the window module (window_module.h) that window sessions load.
// Its state is one struct, WindowState; host events are taken in by one
// pump, keys translated by the table of key_map.cpp. The program runs on
// the session's thread; this thread reads the machine's screen memory to
// present it and posts input through the session's queue, never writing
// the machine itself. Depends on SDL2, the session and the frame renderer.
// Allocates the window, renderer, one texture, a copy of the shown screen
// memory and one audio device while the window is open.
//
// The picture is the frame as rendered, at a whole multiple of its own
// size: 320 x 200 in graphics, 720 x 400 in text; the window takes the
// mode's size whenever the mode changes.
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
#include <ctime>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>

#include "devices/sound_cards.h"
#include "host/bios_keys.h"
#include "host/screenshot.h"
#include "host/session.h"
#include "host/window_module.h"
#include "platform/cp437.h"
#include "platform/machine.h"
#include "platform/pc_firmware.h"

// The host key codes of key_map.h are SDL's key codes by construction.
static_assert(hostKey::escape == SDLK_ESCAPE && hostKey::enter == SDLK_RETURN && hostKey::tab == SDLK_TAB &&
              hostKey::backspace == SDLK_BACKSPACE && hostKey::del == SDLK_DELETE);
static_assert(hostKey::f1 == SDLK_F1 && hostKey::f12 == SDLK_F12 && hostKey::insert == SDLK_INSERT &&
              hostKey::home == SDLK_HOME && hostKey::pageDown == SDLK_PAGEDOWN && hostKey::up == SDLK_UP &&
              hostKey::left == SDLK_LEFT && hostKey::capsLock == SDLK_CAPSLOCK && hostKey::pause == SDLK_PAUSE &&
              hostKey::numLock == SDLK_NUMLOCKCLEAR);
static_assert(hostKey::keypadEnter == SDLK_KP_ENTER && hostKey::keypad1 == SDLK_KP_1 && hostKey::keypad0 == SDLK_KP_0 &&
              hostKey::keypadPeriod == SDLK_KP_PERIOD && hostKey::keypadDivide == SDLK_KP_DIVIDE &&
              hostKey::keypadPlus == SDLK_KP_PLUS);
static_assert(hostKey::leftCtrl == SDLK_LCTRL && hostKey::leftShift == SDLK_LSHIFT && hostKey::leftAlt == SDLK_LALT &&
              hostKey::rightCtrl == SDLK_RCTRL && hostKey::rightShift == SDLK_RSHIFT && hostKey::rightAlt == SDLK_RALT);

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kDefaultRefreshHz = 60;           // when the display does not say
constexpr int kCellPixelsAcross = 9;
constexpr int kCellLines = 16;

// The VGA blinks its cursor every 16 frames of its 60 Hz (70 Hz in text
// modes, close enough): about 267 ms on, 267 ms off.
constexpr auto kBlinkHalfPeriod = std::chrono::microseconds(1000000 * 16 / 60);
// After host input the program usually redraws within a millisecond or two;
// the machine is looked at every millisecond for this long so the answer
// is shown at the next display frame rather than one later.
constexpr auto kInputBurst = std::chrono::milliseconds(100);
// A screen that changed lately is looked at every display frame for this
// long, so animations run at the display's rate.
constexpr auto kBusyHold = std::chrono::milliseconds(500);
// At rest the screen only changes by a program's timers (a clock, a
// dimmer), where a tenth of a second of delay goes unseen; looking less
// often keeps a resting window nearly free. Half a blink phase, so that
// every second look is a blink's moment.
constexpr auto kRestLook = kBlinkHalfPeriod / 2;

constexpr int kAudioBufferFrames = 1024;        // 23 ms at 44.1 kHz: few wakeups, still prompt


// ---------------------------------------------------------------- the window's state

// The hardware text cursor where the screen shows it; shown is false when
// the mode, the shape or the position hides it. Blinking is kept apart.
struct TextCursor {
    bool shown = false;
    int row = 0, column = 0;
    int firstLine = 0, lastLine = 0;    // scan lines of the 16-line cell
    int cellPixels = kCellPixelsAcross; // the cell's width in the frame: twice as wide in 40 columns
    uint32_t cellOffset = 0;            // the cell's bytes in the text buffer
    friend bool operator==(const TextCursor&, const TextCursor&) = default;
};

// What the last presented frame was made from, to see whether the screen
// changed since.
struct ShownScreen {
    bool valid = false;
    uint32_t changeCount = 0;
    uint8_t mode = 0;
    bool pointerShown = false;
    int pointerX = 0, pointerY = 0;
    TextCursor cursor;
    bool blinkOn = false;
    std::vector<uint8_t> memory;        // the mode's screen memory: 64,000 or 4,000 bytes
};

enum class Change : uint8_t { none, blink, screen };

struct WindowState {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;     // the frame as rendered, without the text cursor
    Uint32 textureFormat = SDL_PIXELFORMAT_RGB24;
    int textureWidth = 0, textureHeight = 0;
    std::vector<uint8_t> converted;     // the frame in textureFormat, when that is not RGB24
    bool software = false;              // the renderer draws into the window's own image
    bool aspect = false;
    int graphicsScale = 1, textScale = 1;
    int sizedForWidth = 0, sizedForHeight = 0;  // the frame size the window was last sized for
    bool blinkOnly = false;             // the window shows the last full present, only the cursor may differ

    SDL_AudioDeviceID audio = 0;        // 0: no sound

    Frame frame;                        // the last frame rendered
    Frame shot;                         // F12's frame
    ShownScreen shown;
    bool redraw = true;                 // the window needs a present whether or not the screen changed
    Clock::duration framePeriod{};
    Clock::time_point lastPresent{};
    Clock::time_point lastScreenChange{};
    Clock::time_point burstUntil{};
    Clock::time_point start{};

    HostKeyboard keyboard;
    int shotSerial = 0;

    void (*presented)(void*, const Frame&) = nullptr;
    void* presentedUser = nullptr;
};

// ---------------------------------------------------------------- screen

bool isGraphics(const Machine& m) { return m.video.mode == videoMode::graphics; }

const uint8_t* screenMemory(Machine& m) {
    return isGraphics(m) ? m.at(kVgaSegment, 0) : m.at(kTextSegment, 0);
}

std::size_t screenBytes(const Machine& m) {
    return isGraphics(m) ? std::size_t(kGraphicsWidth) * kGraphicsHeight : kTextScreenBytes;
}

bool pointerShown(const Machine& m) { return m.mouse.driverPresent && m.mouse.showCounter >= 0; }

// The BIOS takes a shape within lines 0..7 as one for the 8-line cells of
// older adapters and moves its lower lines to the foot of the 16-line
// cell, so the default 0607h underlines on lines 13 and 14.
int cursorLine(int line, bool eightLineShape) {
    if (eightLineShape && line >= 4) line += kCellLines - 8 - 1;
    return std::min(line, kCellLines - 1);
}

TextCursor textCursor(Machine& m) {
    TextCursor c;
    if (isGraphics(m) || !m.video.refreshOn) return c;
    // The cursor of the page shown.
    uint16_t position = m.bios16(uint16_t(bda::cursorPositions + (m.bios8(bda::activePage) & 7) * 2));
    uint16_t shape = m.bios16(bda::cursorShape);
    int row = position >> 8, column = position & 0xFF;
    int start = shape >> 8, end = shape & 0xFF;
    TextLayout layout = textLayout(m);
    // Bit 5 of the start line switches the cursor off; a row past the
    // screen is how programs park it out of sight.
    if ((start & 0x20) || row >= kTextRows || column >= layout.columns) return c;
    start &= 0x1F;
    end &= 0x1F;
    bool eightLine = start < 8 && end < 8;
    start = cursorLine(start, eightLine);
    end = cursorLine(end, eightLine);
    if (start > end) return c;
    return {true, row, column, start, end, layout.cellPixels, layout.cellOffset(row, column)};
}

bool blinkPhaseOn(const WindowState& w) { return (Clock::now() - w.start) / kBlinkHalfPeriod % 2 == 0; }

Clock::time_point nextRestLook(const WindowState& w) {
    return w.start + ((Clock::now() - w.start) / kRestLook + 1) * kRestLook;
}

Change screenChange(const WindowState& w, Machine& m) {
    const ShownScreen& s = w.shown;
    if (!s.valid || s.changeCount != m.video.changeCount || s.mode != m.video.mode) return Change::screen;
    bool pointer = pointerShown(m);
    if (pointer != s.pointerShown) return Change::screen;
    if (pointer && (m.mouse.x != s.pointerX || m.mouse.y != s.pointerY)) return Change::screen;
    // Programs also write the screen memory directly, which no counter sees.
    if (s.memory.size() != screenBytes(m) || std::memcmp(s.memory.data(), screenMemory(m), s.memory.size()) != 0)
        return Change::screen;
    TextCursor cursor = textCursor(m);
    if (cursor != s.cursor) return Change::screen;
    return cursor.shown && blinkPhaseOn(w) != s.blinkOn ? Change::blink : Change::none;
}

// The memory is copied before rendering: a write in between then shows as
// a change at the next look, never as a lost frame.
void renderScreen(WindowState& w, Machine& m) {
    ShownScreen& s = w.shown;
    s.valid = true;
    s.changeCount = m.video.changeCount;
    s.mode = m.video.mode;
    s.pointerShown = pointerShown(m);
    s.pointerX = m.mouse.x;
    s.pointerY = m.mouse.y;
    s.cursor = textCursor(m);
    s.memory.assign(screenMemory(m), screenMemory(m) + screenBytes(m));
    renderFrame(m, w.frame, true);
    if (!w.texture || w.textureWidth != w.frame.width || w.textureHeight != w.frame.height) {
        if (w.texture) SDL_DestroyTexture(w.texture);
        w.texture = SDL_CreateTexture(w.renderer, w.textureFormat, SDL_TEXTUREACCESS_STREAMING, w.frame.width,
                                      w.frame.height);
        w.textureWidth = w.frame.width;
        w.textureHeight = w.frame.height;
    }
    if (!w.texture) return;
    if (w.textureFormat == SDL_PIXELFORMAT_RGB24) {
        SDL_UpdateTexture(w.texture, nullptr, w.frame.rgb.data(), w.frame.width * 3);
        return;
    }
    // Converted once per change here rather than at every present, where
    // the software renderer would convert pixel by pixel while scaling.
    int pitch = w.frame.width * SDL_BYTESPERPIXEL(w.textureFormat);
    w.converted.resize(std::size_t(pitch) * w.frame.height);
    SDL_ConvertPixels(w.frame.width, w.frame.height, SDL_PIXELFORMAT_RGB24, w.frame.rgb.data(), w.frame.width * 3,
                      w.textureFormat, w.converted.data(), pitch);
    SDL_UpdateTexture(w.texture, nullptr, w.converted.data(), pitch);
}

// The window's size for frames of this size, at the mode's scale.
void windowSizeFor(const WindowState& w, int frameWidth, int frameHeight, int* width, int* height) {
    int scale = frameWidth == kTextFrameWidth ? w.textScale : w.graphicsScale;
    *width = frameWidth * scale;
    *height = (w.aspect ? frameWidth * 3 / 4 : frameHeight) * scale;
}

DesktopRect usableArea(int display) {
    SDL_Rect r{};
    if (SDL_GetDisplayUsableBounds(display, &r) != 0 && SDL_GetDisplayBounds(display, &r) != 0) return {};
    return {r.x, r.y, r.w, r.h};
}

WindowBorders bordersOf(SDL_Window* window) {
    WindowBorders b;
    int top = 0, left = 0, bottom = 0, right = 0;
    if (SDL_GetWindowBordersSize(window, &top, &left, &bottom, &right) == 0 && top + left + bottom + right > 0)
        b = {top, left, bottom, right};
    return b;
}

// A mode change brings the window to the new mode's size, around its
// centre and on the desktop, except when the user chose the size by full
// screen or maximising.
void fitWindowToFrame(WindowState& w) {
    if (w.frame.width == w.sizedForWidth && w.frame.height == w.sizedForHeight) return;
    w.sizedForWidth = w.frame.width;
    w.sizedForHeight = w.frame.height;
    if (SDL_GetWindowFlags(w.window) & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_MAXIMIZED)) return;
    int width = 0, height = 0;
    windowSizeFor(w, w.frame.width, w.frame.height, &width, &height);
    DesktopRect was;
    SDL_GetWindowSize(w.window, &was.width, &was.height);
    SDL_GetWindowPosition(w.window, &was.x, &was.y);
    if (width == was.width && height == was.height) return;
    DesktopRect usable = usableArea(std::max(0, SDL_GetWindowDisplayIndex(w.window)));
    DesktopRect to = usable.width > 0 ? placeWindow(usable, was, width, height, bordersOf(w.window))
                                      : DesktopRect{was.x, was.y, width, height};
    SDL_SetWindowSize(w.window, to.width, to.height);
    SDL_SetWindowPosition(w.window, to.x, to.y);
}

// The cursor's box: the lines of its cell that it covers, in the frame
// and in the window.
void cursorBoxes(const WindowState& w, const PictureRect& r, SDL_Rect* inFrame, SDL_Rect* inWindow) {
    const TextCursor& c = w.shown.cursor;
    *inFrame = {c.column * c.cellPixels, c.row * kCellLines + c.firstLine, c.cellPixels,
                c.lastLine - c.firstLine + 1};
    auto across = [&](int pixel) { return r.x + pixel * r.width / std::max(w.frame.width, 1); };
    auto down = [&](int line) { return r.y + line * r.height / std::max(w.frame.height, 1); };
    int left = across(inFrame->x), right = across(inFrame->x + inFrame->w);
    int top = down(inFrame->y), bottom = down(inFrame->y + inFrame->h);
    *inWindow = {left, top, std::max(1, right - left), std::max(1, bottom - top)};
}

// The cursor is drawn over the picture, not into the frame, so a blink
// costs no rendering; it takes the foreground colour of its cell, as the
// VGA draws it.
void drawTextCursor(WindowState& w, Machine& m, const PictureRect& r) {
    const TextCursor& c = w.shown.cursor;
    if (!c.shown || !w.shown.blinkOn) return;
    uint8_t attribute = m.at(kTextSegment, 0)[c.cellOffset + 1];
    const uint8_t* dac = &m.video.dac[m.video.attributePalette[attribute & 0x0F] * 3u];
    auto to8 = [](uint8_t v) { return uint8_t((v & 0x3F) << 2 | (v & 0x3F) >> 4); };
    SDL_Rect inFrame, box;
    cursorBoxes(w, r, &inFrame, &box);
    SDL_SetRenderDrawColor(w.renderer, to8(dac[0]), to8(dac[1]), to8(dac[2]), 255);
    SDL_RenderFillRect(w.renderer, &box);
}

// Nearest-pixel scaling keeps the pixels sharp; smoothing is only worth it
// where the picture is smaller than the frame.
SDL_ScaleMode scaleModeFor(const PictureRect& r, const Frame& f) {
    bool shrunk = r.width < f.width || r.height < f.height;
    return shrunk ? SDL_ScaleModeLinear : SDL_ScaleModeNearest;
}

// A blink with the software renderer: the window's image still holds the
// last present, so only the cursor's box is drawn again (the frame's pixels
// under it, then the cursor when it is on) and only that box is sent to
// the display. Whole multiples only: there a part of the frame scales to
// exactly the pixels the whole did.
bool presentBlinkOnly(WindowState& w, Machine& m, const PictureRect& r) {
    if (!w.software || r.width % w.frame.width != 0 || r.height % w.frame.height != 0) return false;
    SDL_Rect inFrame, box;
    cursorBoxes(w, r, &inFrame, &box);
    SDL_RenderCopy(w.renderer, w.texture, &inFrame, &box);
    drawTextCursor(w, m, r);
    SDL_RenderFlush(w.renderer);
    return SDL_UpdateWindowSurfaceRects(w.window, &box, 1) == 0;
}

void present(WindowState& w, Machine& m, Change change) {
    if (change == Change::screen || !w.texture) {
        renderScreen(w, m);
        w.lastScreenChange = Clock::now();
    }
    fitWindowToFrame(w);
    w.shown.blinkOn = blinkPhaseOn(w);
    int outWidth = 0, outHeight = 0;
    SDL_GetRendererOutputSize(w.renderer, &outWidth, &outHeight);
    PictureRect r = pictureRect(outWidth, outHeight, w.aspect, w.frame.width, w.frame.height);
    bool blinkOnly = change == Change::blink && !w.redraw && w.texture && presentBlinkOnly(w, m, r);
    if (!blinkOnly) {
        SDL_Rect target{r.x, r.y, r.width, r.height};
        SDL_SetRenderDrawColor(w.renderer, 0, 0, 0, 255);
        SDL_RenderClear(w.renderer);
        if (w.texture) {
            SDL_SetTextureScaleMode(w.texture, scaleModeFor(r, w.frame));
            SDL_RenderCopy(w.renderer, w.texture, nullptr, &target);
        }
        drawTextCursor(w, m, r);
        SDL_RenderPresent(w.renderer);
    }
    w.lastPresent = Clock::now();
    w.redraw = false;
    if (w.presented) w.presented(w.presentedUser, w.frame);
}

// F12: exactly what a headless shot of this moment would hold, into the
// current host folder under a name that sorts by time.
void saveScreenshot(WindowState& w, Machine& m) {
    renderFrame(m, w.shot, true);
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    std::string name;
    struct stat st{};
    do {
        name = "zbmenu-" + std::string(stamp) + "-" + std::to_string(++w.shotSerial) + ".png";
    } while (stat(name.c_str(), &st) == 0);
    std::string error;
    if (writePng(name, w.shot, &error)) std::fprintf(stderr, "zbmenu: screenshot %s\n", name.c_str());
    else std::fprintf(stderr, "zbmenu: no screenshot: %s\n", error.c_str());
}

// ---------------------------------------------------------------- input

HostModifiers hostModifiers(Uint16 mod) {
    HostModifiers m;
    m.leftShift = mod & KMOD_LSHIFT;
    m.rightShift = mod & KMOD_RSHIFT;
    m.ctrl = mod & KMOD_CTRL;
    m.alt = mod & KMOD_ALT;
    m.numLock = mod & KMOD_NUM;
    m.capsLock = mod & KMOD_CAPS;
    m.scrollLock = mod & KMOD_SCROLL;
    return m;
}

// The keys' bytes keep the shift flags while the window has the keyboard;
// when it gains or loses it the toolkit forgets what was held, and the
// flags are set to what the host says is held and locked. Insert is the
// firmware's own state.
constexpr uint8_t HOST_SHIFT_FLAGS = 0x7F;

void postShiftFlags(WindowState& w, Session& s, const HostModifiers& mods) {
    s.setShiftFlags(shiftFlagsFor(w.keyboard, mods), HOST_SHIFT_FLAGS);
}

// A key going down or up reaches the keyboard with its code and, going
// down, the word the key tables give for it.
void postKey(Session& s, HostKey key, bool down, std::optional<uint16_t> word) {
    PhysicalKey physical = physicalKeyOf(key);
    if (physical.code == 0 && !word) return;
    s.pushKeyTransition({physical.code, physical.extended, down || physical.code == 0, word.has_value(),
                         word.value_or(0)});
}

DriverPoint driverPoint(const WindowState& w, int x, int y) {
    int width = 0, height = 0;
    SDL_GetWindowSize(w.window, &width, &height);
    // Relative to the picture now shown, whose size is the mode's.
    int frameWidth = w.texture ? w.textureWidth : kGraphicsWidth;
    int frameHeight = w.texture ? w.textureHeight : kGraphicsHeight;
    return windowToDriver(x, y, pictureRect(width, height, w.aspect, frameWidth, frameHeight));
}

int driverButton(Uint8 sdlButton) {
    switch (sdlButton) {
    case SDL_BUTTON_LEFT: return 0;
    case SDL_BUTTON_RIGHT: return 1;
    case SDL_BUTTON_MIDDLE: return 2;
    default: return -1;
    }
}

void toggleFullScreen(WindowState& w) {
    bool full = SDL_GetWindowFlags(w.window) & SDL_WINDOW_FULLSCREEN_DESKTOP;
    SDL_SetWindowFullscreen(w.window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    // Back in a window, the mode may have changed while it filled the screen.
    if (full) w.sizedForWidth = w.sizedForHeight = 0;
    w.redraw = true;
}

// Takes in the host events that arrived within waitMs, or at once the ones
// already there. False when the window was closed.
bool pumpHostEvents(WindowState& w, Session& s, int waitMs) {
    SDL_Event e;
    if (!SDL_WaitEventTimeout(&e, waitMs)) return true;
    do {
        switch (e.type) {
        case SDL_QUIT:
            return false;
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_CLOSE) return false;
            // The toolkit forgets held keys when focus goes; the flags follow.
            if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED || e.window.event == SDL_WINDOWEVENT_FOCUS_LOST)
                postShiftFlags(w, s, hostModifiers(Uint16(SDL_GetModState())));
            w.redraw = true;
            break;
        case SDL_KEYDOWN: {
            const SDL_Keysym& k = e.key.keysym;
            HostModifiers mods = hostModifiers(k.mod);
            if (k.sym == SDLK_RETURN && mods.alt) {
                if (!e.key.repeat) toggleFullScreen(w);
                break;
            }
            if (k.sym == SDLK_F12) {
                if (!e.key.repeat) saveScreenshot(w, s.machine());
                break;
            }
            postKey(s, k.sym, true, hostKeyDown(w.keyboard, k.sym, mods, e.key.repeat));
            w.burstUntil = Clock::now() + kInputBurst;
            break;
        }
        case SDL_KEYUP:
            // Releasing Alt after keypad digits brings the composed character.
            postKey(s, e.key.keysym.sym, false, hostKeyUp(w.keyboard, e.key.keysym.sym));
            w.burstUntil = Clock::now() + kInputBurst;
            break;
        case SDL_TEXTINPUT: {
            // Key-down words cover every ASCII character; text input brings
            // only what the US keys cannot type, in its code-page form.
            std::string codes;
            if (utf8ToCp437(e.text.text, codes))
                for (char c : codes)
                    if (uint8_t(c) >= 0x80) s.pushKey(biosWordForCharacter(uint8_t(c)));
            w.burstUntil = Clock::now() + kInputBurst;
            break;
        }
        case SDL_MOUSEMOTION: {
            DriverPoint p = driverPoint(w, e.motion.x, e.motion.y);
            s.moveMouse(p.x, p.y);
            w.burstUntil = Clock::now() + kInputBurst;
            break;
        }
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            int button = driverButton(e.button.button);
            if (button < 0) break;
            DriverPoint p = driverPoint(w, e.button.x, e.button.y);
            s.moveMouse(p.x, p.y);
            if (e.type == SDL_MOUSEBUTTONDOWN) s.pressButton(button);
            else s.releaseButton(button);
            w.burstUntil = Clock::now() + kInputBurst;
            break;
        }
        default:
            break;
        }
    } while (SDL_PollEvent(&e));
    return true;
}

// ---------------------------------------------------------------- sound

// The audio thread's callback: the device pulls the mix of the machine's
// cards and bell. It runs at kSoundRate whatever the hardware does: SDL
// converts.
void mixAudio(void*, Uint8* stream, int bytes) {
    mixSoundCards(reinterpret_cast<int16_t*>(stream), bytes / int(sizeof(int16_t)), kSoundRate);
}

// ---------------------------------------------------------------- opening and closing

void openAudio(WindowState& w) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return;
    SDL_AudioSpec want{};
    want.freq = kSoundRate;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = kAudioBufferFrames;
    want.callback = mixAudio;
    w.audio = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
    if (!w.audio) {
        // Without a device the subsystem would go on watching for one.
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return;
    }
    SDL_PauseAudioDevice(w.audio, 0);
}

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

// Without a GPU device node the GL could only rasterise on the CPU; not
// loading it at all saves its tens of megabytes.
bool hostHasGpu() {
    DIR* dir = opendir("/dev/dri");
    if (!dir) return false;
    bool found = false;
    while (dirent* e = readdir(dir))
        if (std::strncmp(e->d_name, "renderD", 7) == 0 || std::strncmp(e->d_name, "card", 4) == 0) found = true;
    closedir(dir);
    return found;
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
    DesktopRect usable = usableArea(0);
    // Without a desktop to measure, each mode at its own size.
    bool measured = usable.width > 0 && usable.height > 0;
    w.graphicsScale = o.scale > 0 ? o.scale
                      : measured  ? defaultWindowScale(usable, kGraphicsWidth, kGraphicsHeight, o.aspect)
                                  : 2;
    w.textScale = o.scale > 0 ? std::max(1, o.scale / 2)
                  : measured  ? defaultWindowScale(usable, kTextFrameWidth, kTextFrameHeight, o.aspect)
                              : 1;
    // The machine starts in text mode: the window opens at that size, in
    // the middle of the usable area.
    int width = 0, height = 0;
    windowSizeFor(w, kTextFrameWidth, kTextFrameHeight, &width, &height);
    w.sizedForWidth = kTextFrameWidth;
    w.sizedForHeight = kTextFrameHeight;
    DesktopRect at = measured ? placeWindow(usable, usable, width, height) : DesktopRect{};
    std::string title = "zbmenu - " + std::string(program);
    w.window = SDL_CreateWindow(title.c_str(), measured ? at.x : int(SDL_WINDOWPOS_CENTERED),
                                measured ? at.y : int(SDL_WINDOWPOS_CENTERED), width, height, SDL_WINDOW_RESIZABLE);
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
    w.presented = o.presented;
    w.presentedUser = o.presentedUser;
    w.start = Clock::now();
    openAudio(w);
    return true;
}

void closeWindow(WindowState& w) {
    if (w.audio) SDL_CloseAudioDevice(w.audio);
    if (w.texture) SDL_DestroyTexture(w.texture);
    if (w.renderer) SDL_DestroyRenderer(w.renderer);
    if (w.window) SDL_DestroyWindow(w.window);
    SDL_Quit();
}

// How long the pump may sleep before the machine is looked at again: a
// millisecond just after input; a display frame while the screen keeps
// changing; at rest until the next rest look. Host events end the sleep at
// once. Never past the moment a waiting change may be presented.
int waitMilliseconds(const WindowState& w, bool changeWaiting) {
    Clock::time_point now = Clock::now();
    auto until = [&](Clock::time_point t) {
        return int(std::max<int64_t>(0, std::chrono::ceil<std::chrono::milliseconds>(t - now).count()));
    };
    if (changeWaiting) return until(w.lastPresent + w.framePeriod);
    if (now < w.burstUntil) return 1;
    if (now < w.lastScreenChange + kBusyHold) return until(now + w.framePeriod);
    return until(nextRestLook(w));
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
    session.start(program, tail);
    postShiftFlags(w, session, hostModifiers(Uint16(SDL_GetModState())));
    bool open = true;
    bool changeWaiting = false;
    while (open && !session.ended()) {
        open = pumpHostEvents(w, session, waitMilliseconds(w, changeWaiting));
        Change change = screenChange(w, session.machine());
        changeWaiting = w.redraw || change != Change::none;
        if (changeWaiting && Clock::now() >= w.lastPresent + w.framePeriod) {
            present(w, session.machine(), change);
            changeWaiting = false;
        }
    }
    closeWindow(w);
    // The window closed under a running program: it is stopped at its next
    // poll, and the session's end joins its thread.
    if (!open) {
        session.requestStop();
        return 0;
    }
    return session.exitCode();
}

constexpr WindowModule TABLE = {run, injectKey};

}  // namespace

extern "C" const void* zbWindowModule() { return &TABLE; }
