// The window's keyboard: the toolkit's key events made into the PC
// keyboard's key transitions for the session, and the host's lock lamps.
// Part of the window module, with sdl_frontend.cpp; depends on SDL2, the
// session and the host key table; allocates nothing.
#pragma once

#include <cstdint>

class Session;
union SDL_Event;

// The host's Caps, Num and Scroll Lock as the firmware's lock bits
// (shiftFlag::), for Session::syncLocks.
uint8_t windowLocks();

// A key going down (again, when the host repeats it) or up, or text that
// the US keys cannot type, posted to the session as the keys it is.
void postWindowKey(Session& s, const SDL_Event& e);
