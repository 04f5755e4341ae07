# What `cmake --install` puts under the prefix, and what the programs need
# to find their shipped files from wherever they are installed.
#
#   bin/                          zbmenu, zbcheck, zbdata, zbicon
#   lib/zbmenu/                   the modules loaded when a session needs them:
#                                 the x86 core, the window, the MIDI synthesizer
#   share/zbmenu/demo/            the demo installation, copied by `zbmenu --demo`
#   share/applications/           zbmenu.desktop
#   share/pixmaps/zbmenu.png      its icon, the demo's DOS prompt icon
#   share/man/man1/zbmenu.1       the manual page
#   share/doc/zbmenu/             README, the guide and its pictures, the demo's
#                                 sources as examples (menu.json, icon pictures)
#
# The stored pictures and tables (palette, fonts, pointers, the runner) are
# compiled into the programs; the VGA text font and the soundfont are the
# system's (console-data, timgm6mb-soundfont).
include(GNUInstallDirs)

foreach(program zbmenu zbcheck)
  target_compile_definitions(${program} PRIVATE ZB_VERSION="${PROJECT_VERSION}")
endforeach()

# The shipped files as seen from the installed program, so that any prefix
# (and a moved one) works.
file(RELATIVE_PATH ZB_SHARED_FROM_BINARY ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_DATADIR}/zbmenu)
target_sources(zbmenu PRIVATE host/install_paths.cpp)
set_source_files_properties(host/install_paths.cpp PROPERTIES
  COMPILE_DEFINITIONS ZB_SHARED_FROM_BINARY="${ZB_SHARED_FROM_BINARY}")

install(TARGETS zbmenu zbcheck zbdata zbicon RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The modules, and where the installed programs find them from their own
# folder (the build's programs find theirs in modules/ beside them).
install(TARGETS zb_x86_core zb_sdl_window zb_midi_synth LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/zbmenu)
file(RELATIVE_PATH ZB_INSTALLED_MODULES_FROM_BINARY ${CMAKE_INSTALL_FULL_BINDIR}
     ${CMAKE_INSTALL_FULL_LIBDIR}/zbmenu)
set_property(SOURCE platform/module_loader.cpp APPEND PROPERTY
  COMPILE_DEFINITIONS "ZB_INSTALLED_MODULES_FROM_BINARY=\"${ZB_INSTALLED_MODULES_FROM_BINARY}\"")

# The demo as the build makes it, file by file, so that what a run in the
# build folder left there (ZBTMP.BAT, RES.COM) is not shipped. Host scripts
# keep their run bit.
foreach(file ${ZB_DEMO_FILES})
  file(RELATIVE_PATH relative ${ZB_DEMO_DIR} ${file})
  get_filename_component(folder ${relative} DIRECTORY)
  if(file MATCHES "\\.SH$")
    install(PROGRAMS ${file} DESTINATION ${CMAKE_INSTALL_DATADIR}/zbmenu/demo/${folder})
  else()
    install(FILES ${file} DESTINATION ${CMAKE_INSTALL_DATADIR}/zbmenu/demo/${folder})
  endif()
endforeach()

# The desktop icon, drawn from the demo's own DOS prompt icon by zbicon.
set(ZB_DESKTOP_ICON ${CMAKE_BINARY_DIR}/zbmenu.png)
add_custom_command(
  OUTPUT ${ZB_DESKTOP_ICON}
  COMMAND zbicon to-png ${ZB_DEMO_DIR}/PROMPT.ICN ${ZB_DESKTOP_ICON}
  DEPENDS zbicon ${ZB_DEMO_DIR}/PROMPT.ICN
  COMMENT "Desktop icon zbmenu.png")
add_custom_target(desktop_icon ALL DEPENDS ${ZB_DESKTOP_ICON})

install(FILES packaging/zbmenu.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${ZB_DESKTOP_ICON} DESTINATION ${CMAKE_INSTALL_DATADIR}/pixmaps)
install(FILES docs/zbmenu.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES README.md docs/guide.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY docs/pictures DESTINATION ${CMAKE_INSTALL_DOCDIR} FILES_MATCHING PATTERN "*.png")
install(FILES demo/menu.json DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
install(DIRECTORY demo/icons DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
