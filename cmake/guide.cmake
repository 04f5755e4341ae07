# The guide's pictures: each docs/pictures/NAME.script is a headless zbmenu
# script run on a fresh copy of the demo installation, with the clock fixed
# so the editors' clocks show the same time at every build; its "shot
# NAME.png" becomes ${ZB_GUIDE_PICTURE_DIR}/NAME.png. No display is needed.
# The guide shows the copies kept in docs/pictures/ (so that it reads on
# any web view of the sources); a test checks they are what this target
# makes, and the target update_guide_pictures puts fresh ones there.
set(ZB_GUIDE_PICTURE_DIR ${CMAKE_BINARY_DIR}/docs/pictures)
set(ZB_GUIDE_CLOCK 1997-05-02T08:00:00)
file(GLOB ZB_GUIDE_SCRIPTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/docs/pictures/*.script)
set(ZB_GUIDE_PICTURES)
foreach(script ${ZB_GUIDE_SCRIPTS})
  get_filename_component(name ${script} NAME_WE)
  set(picture ${ZB_GUIDE_PICTURE_DIR}/${name}.png)
  add_custom_command(
    OUTPUT ${picture}
    COMMAND ${CMAKE_COMMAND} -DZBMENU=$<TARGET_FILE:zbmenu> -DDEMO=${ZB_DEMO_DIR} -DSCRIPT=${script}
            -DCLOCK=${ZB_GUIDE_CLOCK} -DWORK=${CMAKE_BINARY_DIR}/docs/work/${name} -DOUTPUT=${picture}
            -P ${CMAKE_SOURCE_DIR}/cmake/guide_picture.cmake
    DEPENDS zbmenu demo ${ZB_DEMO_FILES} ${script} ${CMAKE_SOURCE_DIR}/cmake/guide_picture.cmake
    COMMENT "Guide picture ${name}.png")
  list(APPEND ZB_GUIDE_PICTURES ${picture})
endforeach()
add_custom_target(guide_pictures ALL DEPENDS ${ZB_GUIDE_PICTURES})
add_custom_target(update_guide_pictures
  COMMAND ${CMAKE_COMMAND} -E copy ${ZB_GUIDE_PICTURES} ${CMAKE_SOURCE_DIR}/docs/pictures/
  DEPENDS guide_pictures
  COMMENT "The guide's pictures copied into docs/pictures/")
