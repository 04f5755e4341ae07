@ECHO OFF
CLS
ECHO Date and time
ECHO.
ECHO The virtual PC's clock starts from the host's local time,
ECHO or from the time given with zbmenu --clock YYYY-MM-DDTHH:MM:SS.
ECHO For the time in other parts of the world, try the World clock entry.
ECHO.
PAUSE
