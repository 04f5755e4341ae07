@ECHO OFF
CLS
ECHO How to use the menu
ECHO.
ECHO The menu shows a page of program cells, each with its icon and title.
ECHO.
ECHO   Left mouse button   runs the program of the cell under the pointer.
ECHO   Right mouse button  turns to the next page of cells.
ECHO   F1                  opens the data editor: titles, icons, programs.
ECHO   F2                  opens the icon painter.
ECHO   Escape              leaves the menu for the DOS prompt.
ECHO.
ECHO A program whose name starts with ? asks for its parameters first.
ECHO When a program ends, the menu comes back on its first page.
ECHO.
PAUSE
