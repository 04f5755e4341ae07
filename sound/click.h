// The click that marks every launch, on the device audioDevice names:
// 0 none, 1 PC speaker, 2 AdLib, 3 Roland. Values above 3 click on nothing.
#pragma once

void clickOn();
void clickOff();
