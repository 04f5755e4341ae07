@ECHO OFF
CLS
ECHO Changing the menu
ECHO.
ECHO   F1 in the menu opens the data editor: the title, icon, drive,
ECHO      folder and program name of each cell, and the menu's options.
ECHO   F2 in the menu opens the icon painter for the .ICN pictures.
ECHO.
ECHO The virtual PC itself is set when it starts, for example:
ECHO   zbmenu --dos 6.22 --memory 640 --video vga --drive C=FOLDER
ECHO   zbmenu --help lists every option.
ECHO.
PAUSE
