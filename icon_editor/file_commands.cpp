// The icon editor's file commands: Load and Save of .ICN files, Import and
// Export of PCX pictures. Their keys ("L", "S", "I", "X") and buttons (a
// left or right press on LOAD and SAVE) already reach them; the dialogs
// themselves are not built yet, so each returns at once and the editor
// goes on as before. Allocates nothing.
#include "icon_editor/icon_editor.h"

void loadIcon(IconEditorState&) {}
void saveIcon(IconEditorState&) {}
void importPcx(IconEditorState&) {}
void exportPcx(IconEditorState&) {}
