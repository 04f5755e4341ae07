# Makes one picture of the guide (see guide.cmake): copies the demo
# installation into WORK/C, runs zbmenu headless there with SCRIPT, the
# clock at CLOCK and no settings file of the user's, and takes
# WORK/NAME.png as OUTPUT. The session's console output is kept in
# WORK/console.txt; what it wrote on standard error is in the failure
# message, which names the script.
cmake_minimum_required(VERSION 3.20)
get_filename_component(name ${SCRIPT} NAME_WE)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
file(COPY ${DEMO}/ DESTINATION ${WORK}/C USE_SOURCE_PERMISSIONS
     PATTERN ZBTMP.BAT EXCLUDE PATTERN RES.COM EXCLUDE)
execute_process(
  COMMAND ${ZBMENU} --headless --script ${SCRIPT} --drive C=${WORK}/C --clock ${CLOCK}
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
