// Where F2 leads. The editors are entered with the pointer hidden and
// leave through enterMenu, which reads the data file again; the data
// editor (F1) lives in data_editor/.
#include "shell/menu.h"

NextScreen enterIconEditor() { return NextScreen::menu; }
