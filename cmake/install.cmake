# What `cmake --install` puts under the prefix, and what the programs need
# to find their shipped files from wherever they are installed.
#
#   bin/                          zbmenu, zbcheck, zbdata, zbicon
#   lib/zbmenu/                   the modules loaded when a session needs them:
#                                 the x86 core, the window, the MIDI synthesizer
#   share/zbmenu/demo/            the demo installation, copied by `zbmenu --demo`
#   share/applications/           zbmenu.desktop
#   share/pixmaps/zbmenu.png      its icon, the demo's DOS prompt icon
#   share/man/man1/zbmenu.1.gz    the manual page, compressed as Debian keeps them
#   share/doc/zbmenu/             README, the guide and its pictures, the demo's
#                                 sources as examples (menu.json, icon pictures),
#                                 the package's copyright and changelog.gz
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

# The folders an installation writes into, deepest last. Before the first
# file goes in, those missing under the prefix are recorded beside
# install_manifest.txt, so that `uninstall` takes away the folders this
# installation made and no other. The Debian package's own staging
# install (cpack) records nothing: it is not an installation to undo.
set(ZB_INSTALL_FOLDERS
  ${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_LIBDIR}/zbmenu ${CMAKE_INSTALL_DATADIR}/zbmenu/demo/DEMO
  ${CMAKE_INSTALL_DATADIR}/applications ${CMAKE_INSTALL_DATADIR}/pixmaps ${CMAKE_INSTALL_MANDIR}/man1
  ${CMAKE_INSTALL_DOCDIR}/pictures ${CMAKE_INSTALL_DOCDIR}/examples/icons)
install(CODE "
  set(ZB_FOLDERS_MADE \"\")
  if(NOT CMAKE_INSTALL_PREFIX MATCHES \"/_CPack_Packages/\" AND NOT \"\$ENV{DESTDIR}\" MATCHES \"/_CPack_Packages/\")
    foreach(folder ${ZB_INSTALL_FOLDERS})
      while(NOT folder STREQUAL \"\" AND NOT folder STREQUAL \".\")
        if(NOT IS_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/\${folder}\")
          list(APPEND ZB_FOLDERS_MADE \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/\${folder}\")
        endif()
        get_filename_component(folder \"\${folder}\" DIRECTORY)
      endwhile()
    endforeach()
    list(REMOVE_DUPLICATES ZB_FOLDERS_MADE)
    string(REPLACE \";\" \"\\n\" ZB_FOLDERS_MADE \"\${ZB_FOLDERS_MADE}\")
    file(WRITE \"${CMAKE_BINARY_DIR}/install_folders.txt\" \"\${ZB_FOLDERS_MADE}\\n\")
  endif()")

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
# The manual page and the changelog compressed without a name or a time
# in the header, so each build makes the same bytes.
find_program(GZIP gzip REQUIRED)
set(ZB_MANUAL_PAGE_GZ ${CMAKE_BINARY_DIR}/zbmenu.1.gz)
set(ZB_CHANGELOG_GZ ${CMAKE_BINARY_DIR}/changelog.gz)
add_custom_command(
  OUTPUT ${ZB_MANUAL_PAGE_GZ}
  COMMAND ${GZIP} -9 -n -c ${CMAKE_SOURCE_DIR}/docs/zbmenu.1 > ${ZB_MANUAL_PAGE_GZ}
  DEPENDS ${CMAKE_SOURCE_DIR}/docs/zbmenu.1
  COMMENT "Compressed manual page zbmenu.1.gz")
add_custom_command(
  OUTPUT ${ZB_CHANGELOG_GZ}
  COMMAND ${GZIP} -9 -n -c ${CMAKE_SOURCE_DIR}/packaging/changelog > ${ZB_CHANGELOG_GZ}
  DEPENDS ${CMAKE_SOURCE_DIR}/packaging/changelog
  COMMENT "Compressed changelog.gz")
add_custom_target(compressed_docs ALL DEPENDS ${ZB_MANUAL_PAGE_GZ} ${ZB_CHANGELOG_GZ})
install(FILES ${ZB_MANUAL_PAGE_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES packaging/copyright ${ZB_CHANGELOG_GZ} DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES README.md docs/guide.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY docs/pictures DESTINATION ${CMAKE_INSTALL_DOCDIR} FILES_MATCHING PATTERN "*.png")
install(FILES demo/menu.json DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
install(DIRECTORY demo/icons DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)


# The list of installed files, as install_manifest.txt will hold it, kept
# apart as well: cpack's staging install rewrites install_manifest.txt with
# its own files, and the installation to undo is the last real one.
install(CODE "
  if(NOT CMAKE_INSTALL_PREFIX MATCHES \"/_CPack_Packages/\" AND NOT \"\$ENV{DESTDIR}\" MATCHES \"/_CPack_Packages/\")
    string(REPLACE \";\" \"\\n\" ZB_FILES \"\${CMAKE_INSTALL_MANIFEST_FILES}\")
    file(WRITE \"${CMAKE_BINARY_DIR}/last_install_manifest.txt\" \"\${ZB_FILES}\\n\")
  endif()")

# `cmake --build build --target uninstall`: what the last `cmake --install`
# put in place (its install manifest), then the folders it made, if empty.
add_custom_target(uninstall
  COMMAND ${CMAKE_COMMAND} -DMANIFEST=${CMAKE_BINARY_DIR}/last_install_manifest.txt
          -DFOLDERS=${CMAKE_BINARY_DIR}/install_folders.txt -P ${CMAKE_SOURCE_DIR}/cmake/uninstall.cmake
  COMMENT "Removing what the last installation put in place")

# The Debian package, `cpack -G DEB` in the build folder: the same files
# under /usr, its dependencies found by dpkg-shlibdeps from what the
# programs and the modules link (the modules are where SDL, Unicorn and
# FluidSynth are), stripped, as Debian ships programs.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zbmenu)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(ZB_PACKAGE_MAINTAINER "Z.B. Menu maintainers <zbmenu-maintainers@users.noreply.github.com>"
    CACHE STRING "The Debian package's Maintainer field")
set(CPACK_PACKAGE_CONTACT "${ZB_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION otherosfs)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Found at run time rather than linked: the VGA text font and the MIDI
# soundfont, and lp for the print queue.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "console-data")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "timgm6mb-soundfont | fluid-soundfont-gm, cups-client")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "graphical DOS program menu on a virtual PC")
# CPack puts the summary above these lines itself.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "A program-launcher menu for DOS programs: pages of 64 x 40 icons on the
320 x 200 screen, with its data editor, icon painter, program runner,
click sounds and printed listing. It runs on a small virtual PC of its
own (memory, firmware, DOS, mouse, sound and printer ports) with host
folders as drives, in a window or headless under a script.")
set(CPACK_SET_DESTDIR OFF)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
