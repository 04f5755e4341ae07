# Makes one picture of the guide (see guide.cmake): copies the demo
# installation into WORK/C, runs zbmenu headless there with SCRIPT, the
# clock at CLOCK and no settings file of the user's, and takes
# WORK/NAME.png as OUTPUT. The session's console output is kept in
# WORK/console.txt; what it wrote on standard error is in the failure
# message, which names the script.
#
# A picture of a menu the user makes rather than of the demo has a
# NAME.setup beside its script, and then C: starts empty and is made by
# its lines, in order (# starts a comment):
#   init            zbmenu --init on C:
#   copy FILE L:TO  FILE of the demo installation put at TO on drive L:,
#                   which the session then has (quoted when TO has blanks)
#   scan L          zbdata scan of L: into C:'s ZBMENU.DAT
# The programs come from the demo rather than from files kept with the
# pictures, which the installation of the guide's pictures would carry as
# empty folders. zbdata is ZBDATA, or the one beside ZBMENU. What the steps
# said is kept in WORK/setup.txt.
cmake_minimum_required(VERSION 3.20)
get_filename_component(name ${SCRIPT} NAME_WE)
get_filename_component(sources ${SCRIPT} DIRECTORY)
if(NOT ZBDATA)
  get_filename_component(tools ${ZBMENU} DIRECTORY)
  set(ZBDATA ${tools}/zbdata)
endif()
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
set(drives --drive C=${WORK}/C)
set(letters C)

# One step of a set-up; a step that fails ends the picture with what it said.
function(setup_step)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${WORK}
                  OUTPUT_VARIABLE said ERROR_VARIABLE said RESULT_VARIABLE status)
  file(APPEND ${WORK}/setup.txt "${said}")
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${name}.setup: ${ARGN} ended with ${status}: ${said}")
  endif()
endfunction()

set(setup ${sources}/${name}.setup)
if(EXISTS ${setup})
  file(MAKE_DIRECTORY ${WORK}/C)
  file(WRITE ${WORK}/setup.txt "")
  file(STRINGS ${setup} lines)
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "#.*" "" line "${line}")
    separate_arguments(words UNIX_COMMAND "${line}")
    list(LENGTH words count)
    if(count EQUAL 0)
      continue()
    endif()
    list(GET words 0 step)
    if(step STREQUAL "init" AND count EQUAL 1)
      setup_step(${ZBMENU} --no-config --init ${WORK}/C)
    elseif(step STREQUAL "copy" AND count EQUAL 3)
      list(GET words 1 from)
      list(GET words 2 to)
      if(NOT EXISTS ${DEMO}/${from})
        message(FATAL_ERROR "${name}.setup: the demo has no ${from}")
      endif()
      if(NOT to MATCHES "^([A-Ya-y]):(.+)$")
        message(FATAL_ERROR "${name}.setup: ${to} is not L:PATH")
      endif()
      string(TOUPPER ${CMAKE_MATCH_1} letter)
      set(target ${WORK}/${letter}/${CMAKE_MATCH_2})
      get_filename_component(into ${target} DIRECTORY)
      file(MAKE_DIRECTORY ${into})
      file(COPY_FILE ${DEMO}/${from} ${target})
      if(NOT letter IN_LIST letters)
        list(APPEND letters ${letter})
        list(APPEND drives --drive ${letter}=${WORK}/${letter})
      endif()
    elseif(step STREQUAL "scan" AND count EQUAL 2)
      list(GET words 1 letter)
      string(TOUPPER ${letter} letter)
      setup_step(${ZBDATA} scan ${WORK}/${letter} --drive ${letter}: --into ${WORK}/C/ZBMENU.DAT)
    else()
      message(FATAL_ERROR "${name}.setup: cannot read \"${line}\" (init, copy FILE L:TO or scan L)")
    endif()
  endforeach()
else()
  file(COPY ${DEMO}/ DESTINATION ${WORK}/C USE_SOURCE_PERMISSIONS
       PATTERN ZBTMP.BAT EXCLUDE PATTERN RES.COM EXCLUDE)
endif()
execute_process(
  COMMAND ${ZBMENU} --headless --script ${SCRIPT} ${drives} --clock ${CLOCK}
          --adlib off --mpu401 none --no-config
  WORKING_DIRECTORY ${WORK}
  OUTPUT_FILE ${WORK}/console.txt
  ERROR_VARIABLE errors
  RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT EXISTS ${WORK}/${name}.png)
  message(FATAL_ERROR "${SCRIPT}: zbmenu ended with ${status} and made no ${name}.png: ${errors}")
endif()
get_filename_component(folder ${OUTPUT} DIRECTORY)
file(MAKE_DIRECTORY ${folder})
file(COPY_FILE ${WORK}/${name}.png ${OUTPUT})
