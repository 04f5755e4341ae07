// The click that marks every press of an icon, on the device that the
// menu's audioDevice option names: 0 none, 1 PC speaker, 2 AdLib, 3 Roland
// (MPU-401). Values above 3 click on nothing and wait for nothing. Also
// the detection and set-up of the two cards, which the menu's start and
// the data editor's device choice use. Everything goes through the port
// services; every wait on a card is bounded. Allocates nothing; the
// click's state is its caller's, kept for one run of the menu.
#pragma once

#include <cstdint>

#include "data/menu_data.h"

// What the click remembers between presses, for one run of the menu: made
// with the run, so each run starts with these values and an MPU-401 given
// up on in an earlier run is tried again.
struct ClickState {
    uint8_t adlibKeyOffValue = 0;   // the B0h value of the instrument last written
    bool mpuGone = false;           // a wait on the MPU-401 ran out: nothing more is sent to it
};

// The press of an icon: clickOn when it goes down, clickOff when the press
// effect has ended, by the menu's settings.
void clickOn(ClickState& click, const MenuSettings& settings);
void clickOff(ClickState& click, const MenuSettings& settings);

// The AdLib: present exactly when its timer answers as the chip's does.
// initAdLib keys all nine channels off and leaves the chip silent.
bool detectAdLib();
void initAdLib();

// The MPU-401: resets it and waits, bounded, for its acknowledge; runs with
// interrupts held off and enables them when done. initMpu401 sends the
// reset message of the Roland synthesizers.
bool detectMpu401();
void initMpu401(ClickState& click);
