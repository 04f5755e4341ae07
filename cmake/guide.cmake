# The guide's pictures: each docs/pictures/NAME.script is a headless zbmenu
# script run on a fresh copy of the demo installation, with the clock fixed
# so the editors' clocks show the same time at every run; its "shot
# NAME.png" becomes ${ZB_GUIDE_PICTURE_DIR}/NAME.png. No display is needed.
# A picture with a NAME.setup beside its script starts instead from a menu
# folder its lines make with zbmenu --init and zbdata scan of a tree of the
# demo's programs (see guide_picture.cmake), to show a menu as a user makes one.
# The guide shows the copies kept in docs/pictures/ (so that it reads on
# any web view of the sources).
#
# Making them is a test, guidePicture.NAME, not a step of the build: a
# fault in the core then shows as that test failing with the script's name
# and what zbmenu said, while the build and the tests it would stop still
# finish, and tools/run.sh opens its window without them. The tests are
# the fixture guidePictures, which the check against the committed copies
# requires. The target update_guide_pictures makes them with the same rule
# and puts fresh ones into docs/pictures/.
set(ZB_GUIDE_PICTURE_DIR ${CMAKE_BINARY_DIR}/docs/pictures)
set(ZB_GUIDE_CLOCK 1997-05-02T08:00:00)
file(GLOB ZB_GUIDE_SCRIPTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/docs/pictures/*.script)
set(ZB_GUIDE_PICTURES)
foreach(script ${ZB_GUIDE_SCRIPTS})
  get_filename_component(name ${script} NAME_WE)
  set(picture ${ZB_GUIDE_PICTURE_DIR}/${name}.png)
  set(setup_depends)
  if(EXISTS ${CMAKE_SOURCE_DIR}/docs/pictures/${name}.setup)
    set(setup_depends zbdata ${CMAKE_SOURCE_DIR}/docs/pictures/${name}.setup)
  endif()
  set(make_picture ${CMAKE_COMMAND} -DZBMENU=$<TARGET_FILE:zbmenu> -DZBDATA=$<TARGET_FILE:zbdata>
      -DDEMO=${ZB_DEMO_DIR} -DSCRIPT=${script}
      -DCLOCK=${ZB_GUIDE_CLOCK} -DWORK=${CMAKE_BINARY_DIR}/docs/work/${name} -DOUTPUT=${picture}
      -P ${CMAKE_SOURCE_DIR}/cmake/guide_picture.cmake)
  add_custom_command(
    OUTPUT ${picture}
    COMMAND ${make_picture}
    DEPENDS zbmenu demo ${ZB_DEMO_FILES} ${script} ${setup_depends} ${CMAKE_SOURCE_DIR}/cmake/guide_picture.cmake
    COMMENT "Guide picture ${name}.png")
  list(APPEND ZB_GUIDE_PICTURES ${picture})
  # Run with no display to be had, as a build machine has none.
  add_test(NAME guidePicture.${name}
           COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY SDL_VIDEODRIVER= ${make_picture})
  set_tests_properties(guidePicture.${name} PROPERTIES FIXTURES_SETUP guidePictures TIMEOUT 120)
endforeach()
add_custom_target(guide_pictures DEPENDS ${ZB_GUIDE_PICTURES})
add_custom_target(update_guide_pictures
  COMMAND ${CMAKE_COMMAND} -E copy ${ZB_GUIDE_PICTURES} ${CMAKE_SOURCE_DIR}/docs/pictures/
  DEPENDS guide_pictures
  COMMENT "The guide's pictures copied into docs/pictures/")
