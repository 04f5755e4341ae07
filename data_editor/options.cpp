// The Audio and Options panels: the pause toggle, the click device with the
// detection of the two cards, and the small loops that adjust the dim
// minutes, the timbre and the volume. The editor only stores the values;
// the menu acts on them when it reads the file again. Depends on the
// text-screen services, the firmware's keyboard and the sound module's
// detection of the cards; allocates nothing.
#include "data_editor/data_editor.h"
#include "data_editor/editor_screen.h"
#include "display/text_screen.h"
#include "platform/pc_firmware.h"
#include "sound/click.h"

namespace {

constexpr int kAudioDevices = 4;

// A value that Up and Down change, one step a key.
struct AdjustableValue {
    TextCell at;                       // its first digit
    int digits;                        // 2: putNumber2, 3: putNumber3
    uint8_t MenuSettings::*setting;
    uint8_t maximum;
    bool wraps;                        // past either end to the other, else it stops there
};

constexpr AdjustableValue DIM_MINUTES{DIM_MINUTES_VALUE, 2, &MenuSettings::dimMinutes, 30, false};
constexpr AdjustableValue TIMBRE{TIMBRE_VALUE, 3, &MenuSettings::timbre, 255, true};
constexpr AdjustableValue VOLUME{VOLUME_VALUE, 3, &MenuSettings::volume, 127, false};

void putValue(const AdjustableValue& v, uint8_t value) {
    if (v.digits == 2) putNumber2(v.at.row, v.at.column, value);
    else putNumber3(v.at.row, v.at.column, value);
}

MenuSettings& settings(EditorState& e) { return e.run.menuData.settings; }

// A loop of its own that waits for each key: the mouse is not read and the
// clock and lamps stand still. A press made meanwhile is still counted by
// the driver, so the editor's next pass acts on it.
void adjust(EditorState& e, const AdjustableValue& v) {
    uint8_t& value = settings(e).*v.setting;
    setCursorPos(v.at.row, v.at.column + v.digits - 1);
    for (;;) {
        uint16_t key = keyboardRead();
        uint8_t character = uint8_t(key);
        if (character == keyChar::escape || character == keyChar::enter) break;
        if (key == keyWord::up) {
            if (value < v.maximum) ++value;
            else if (v.wraps) value = 0;
        } else if (key == keyWord::down) {
            if (value > 0) --value;
            else if (v.wraps) value = v.maximum;
        } else {
            continue;
        }
        putValue(v, value);
    }
    updateCursorStatus(e);
}

// A card that does not answer leaves the choice as it was, silently.
void selectAudioDevice(EditorState& e, uint8_t device) {
    if (device == audioAdLib && !detectAdLib()) return;
    if (device == audioRoland && !detectMpu401()) return;
    settings(e).audioDevice = device;
    for (int d = 0; d < kAudioDevices; ++d) putChar(kAudioMarkRow + d, kAudioMarkColumn, d == device ? MARK : BLANK);
}

}  // namespace

// A device number above 3, which the system never writes, gets no mark.
void drawOptions(const MenuSettings& s) {
    if (s.pauseOnReturn != 0) putChar(PAUSE_MARK.row, PAUSE_MARK.column, MARK);
    if (s.audioDevice < kAudioDevices) putChar(kAudioMarkRow + s.audioDevice, kAudioMarkColumn, MARK);
    putValue(TIMBRE, s.timbre);
    putValue(VOLUME, s.volume);
    putValue(DIM_MINUTES, s.dimMinutes);
}

// Any value but 0 counts as on, and turns off.
void togglePause(EditorState& e, uint16_t) {
    MenuSettings& s = settings(e);
    s.pauseOnReturn = s.pauseOnReturn == 0 ? 1 : 0;
    putChar(PAUSE_MARK.row, PAUSE_MARK.column, s.pauseOnReturn ? MARK : BLANK);
}

void chooseAudioNone(EditorState& e, uint16_t) { selectAudioDevice(e, audioNone); }
void chooseAudioPc(EditorState& e, uint16_t) { selectAudioDevice(e, audioPcSpeaker); }
void chooseAudioAdLib(EditorState& e, uint16_t) { selectAudioDevice(e, audioAdLib); }
void chooseAudioRoland(EditorState& e, uint16_t) { selectAudioDevice(e, audioRoland); }

void adjustDimMinutes(EditorState& e, uint16_t) { adjust(e, DIM_MINUTES); }
void adjustTimbre(EditorState& e, uint16_t) { adjust(e, TIMBRE); }
void adjustVolume(EditorState& e, uint16_t) { adjust(e, VOLUME); }
