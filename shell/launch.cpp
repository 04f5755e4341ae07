// A left press on a cell: the entry of the cell on the current page.
#include "shell/menu.h"

void launchEntry(const Cell& cell) {
    (void)cell;
    resetDimmer();
}
