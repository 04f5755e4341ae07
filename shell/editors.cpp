// Where F1 and F2 lead. The editors are entered with the pointer hidden and
// leave through enterMenu, which reads the data file again.
#include "shell/menu.h"

NextScreen enterDataEditor() { return NextScreen::menu; }

NextScreen enterIconEditor() { return NextScreen::menu; }
