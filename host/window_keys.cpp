// The window's keys: each host key is one key of the PC keyboard
// (key_map.cpp), posted as its transitions and nothing more; the firmware
// makes them into key words, shift flags, locks and Alt + keypad codes, as
// it does a script's keys.
#include "host/window_keys.h"

#include <SDL.h>

#include <string>

#include "host/bios_keys.h"
#include "host/key_map.h"
#include "host/session.h"
#include "platform/cp437.h"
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

constexpr uint8_t FIRST_BEYOND_ASCII = 0x80;

}  // namespace

uint8_t windowLocks() {
    SDL_Keymod mod = SDL_GetModState();
    return uint8_t((mod & KMOD_CAPS ? shiftFlag::capsLock : 0) | (mod & KMOD_NUM ? shiftFlag::numLock : 0) |
                   (mod & KMOD_SCROLL ? shiftFlag::scrollLock : 0));
}

void postWindowKey(Session& s, const SDL_Event& e) {
    if (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP) {
        PhysicalKey key = physicalKeyOf(e.key.keysym.sym);
        if (key.code) s.pushKeyTransition({key.code, key.extended, e.type == SDL_KEYDOWN});
        return;
    }
    if (e.type != SDL_TEXTINPUT) return;
    // The keys cover every ASCII character; text input brings only what
    // the US keys cannot type, through Alt and the keypad's digits.
    std::string codes;
    if (!utf8ToCp437(e.text.text, codes)) return;
    for (char c : codes)
        if (uint8_t(c) >= FIRST_BEYOND_ASCII)
            if (auto keys = keysForCharacter(uint8_t(c), 0)) s.pushKeys(*keys);
}
