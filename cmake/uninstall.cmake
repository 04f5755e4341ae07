# Takes away what the last `cmake --install` put in place: each file that
# MANIFEST (the copy of install_manifest.txt that installation kept) lists, then each folder that FOLDERS
# (install_folders.txt, written as the installation began) names as made
# by it, deepest first, when nothing else is left in it. A folder that
# was there before, or that holds a file the installation did not put
# there, stays.
cmake_minimum_required(VERSION 3.20)
if(NOT EXISTS "${MANIFEST}")
  message(FATAL_ERROR "Nothing to uninstall: ${MANIFEST} is not there (run cmake --install first)")
endif()
file(STRINGS "${MANIFEST}" files)
set(removed 0)
foreach(file ${files})
  if(EXISTS "${file}" OR IS_SYMLINK "${file}")
    file(REMOVE "${file}")
    math(EXPR removed "${removed} + 1")
  endif()
endforeach()
set(folders "")
if(EXISTS "${FOLDERS}")
  file(STRINGS "${FOLDERS}" folders)
endif()
# Longest paths first, so that a folder's subfolders go before it.
list(SORT folders ORDER DESCENDING)
foreach(folder ${folders})
  file(GLOB left "${folder}/*" "${folder}/.*")
  if(IS_DIRECTORY "${folder}" AND NOT left)
    file(REMOVE "${folder}")
    file(REMOVE_RECURSE "${folder}")
  endif()
endforeach()
file(REMOVE "${MANIFEST}" "${FOLDERS}")
message(STATUS "Removed ${removed} installed files")
