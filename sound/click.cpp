// The click's start and stop. The devices behind them come with the sound
// hardware; until then every device is as silent as "none".
#include "sound/click.h"

void clickOn() {}
void clickOff() {}
