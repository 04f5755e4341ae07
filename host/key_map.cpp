// The host key table: each host key that is not a character of the main
// block, and the PC key it is. Keys that type a character are their own
// codes and are found through the main block's table. Allocates nothing.
#include "host/key_map.h"

#include "host/bios_keys.h"

namespace {

struct KeyRow {
    HostKey key;
    PhysicalKey physical;
};

// The keypad's keys are the keypad's, whatever Num Lock makes of them;
// the cursor block and the keypad's Enter and / are the enhanced
// keyboard's (E0h). The window's Pause is Break, a break with Ctrl.
constexpr KeyRow KEY_TABLE[] = {
    {hostKey::escape, {0x01, false}},         {hostKey::backspace, {0x0E, false}},
    {hostKey::tab, {0x0F, false}},            {hostKey::enter, {0x1C, false}},
    {hostKey::leftCtrl, kLeftCtrlKey},        {hostKey::rightCtrl, kRightCtrlKey},
    {hostKey::leftShift, kLeftShiftKey},      {hostKey::rightShift, kRightShiftKey},
    {hostKey::leftAlt, kLeftAltKey},          {hostKey::rightAlt, kRightAltKey},
    {hostKey::capsLock, kCapsLockKey},        {hostKey::numLock, kNumLockKey},
    {hostKey::scrollLock, kScrollLockKey},    {hostKey::pause, kBreakKey},
    {hostKey::f1, {0x3B, false}},             {hostKey::f2, {0x3C, false}},
    {hostKey::f3, {0x3D, false}},             {hostKey::f4, {0x3E, false}},
    {hostKey::f5, {0x3F, false}},             {hostKey::f6, {0x40, false}},
    {hostKey::f7, {0x41, false}},             {hostKey::f8, {0x42, false}},
    {hostKey::f9, {0x43, false}},             {hostKey::f10, {0x44, false}},
    {hostKey::f11, {0x57, false}},            {hostKey::f12, {0x58, false}},
    {hostKey::keypadMultiply, {0x37, false}}, {hostKey::keypadMinus, {0x4A, false}},
    {hostKey::keypadPlus, {0x4E, false}},     {hostKey::keypadDivide, {0x35, true}},
    {hostKey::keypadEnter, {0x1C, true}},     {hostKey::keypadPeriod, {0x53, false}},
    {hostKey::keypad7, {0x47, false}},        {hostKey::keypad8, {0x48, false}},
    {hostKey::keypad9, {0x49, false}},        {hostKey::keypad4, {0x4B, false}},
    {hostKey::keypad5, {0x4C, false}},        {hostKey::keypad6, {0x4D, false}},
    {hostKey::keypad1, {0x4F, false}},        {hostKey::keypad2, {0x50, false}},
    {hostKey::keypad3, {0x51, false}},        {hostKey::keypad0, {0x52, false}},
    {hostKey::home, {0x47, true}},            {hostKey::up, {0x48, true}},
    {hostKey::pageUp, {0x49, true}},          {hostKey::left, {0x4B, true}},
    {hostKey::right, {0x4D, true}},           {hostKey::end, {0x4F, true}},
    {hostKey::down, {0x50, true}},            {hostKey::pageDown, {0x51, true}},
    {hostKey::insert, {0x52, true}},          {hostKey::del, {0x53, true}},
};

constexpr HostKey FIRST_PRINTABLE = 0x20, LAST_PRINTABLE = 0x7E;

}  // namespace

PhysicalKey physicalKeyOf(HostKey key) {
    for (const KeyRow& row : KEY_TABLE)
        if (row.key == key) return row.physical;
    if (key < FIRST_PRINTABLE || key > LAST_PRINTABLE) return {};
    bool shifted = false;
    return mainBlockKeyFor(char(key), &shifted);
}
