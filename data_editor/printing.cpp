// F10, the listing of all entries on the printer. The printer's dialog and
// listing are not part of this editor yet: the key is taken and nothing
// happens.
#include "data_editor/data_editor.h"

void printMenuData(EditorState&, uint16_t) {}
