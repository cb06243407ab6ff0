# The uninstall target: `cmake -DMINI_BUILD_DIR=<build> -P uninstall.cmake`.
# Unregisters the installed component from the machine hive, removes every file of
# the last installation from this build (its install manifest, with the machine hive
# when that installation created it, as install_record.cmake keeps it) and the
# folders it created, once they are empty. The users' own settings
# (~/.config/miniwin) are not the installation's and stay where they are.
set(_manifest "${MINI_BUILD_DIR}/install_manifest.txt")
set(_record "${MINI_BUILD_DIR}/install_record.cmake")
if(NOT EXISTS "${_record}")
  message(FATAL_ERROR "Nothing to uninstall: ${_record} does not exist (run cmake --install first).")
endif()
include("${_record}")

if(EXISTS "${MINI_INSTALLED_REGSVR}" AND EXISTS "${MINI_INSTALLED_SERVER}" AND EXISTS "${MINI_INSTALLED_HIVE}")
  execute_process(COMMAND "${MINI_INSTALLED_REGSVR}" --machine --unregister "${MINI_INSTALLED_SERVER}"
                  RESULT_VARIABLE _rc OUTPUT_QUIET ERROR_VARIABLE _err)
  if(_rc EQUAL 0)
    message(STATUS "Unregistered: ${MINI_INSTALLED_SERVER} from ${MINI_INSTALLED_HIVE}")
  else()
    message(WARNING "Unregistering ${MINI_INSTALLED_SERVER} failed: ${_err}")
  endif()
endif()

foreach(_f IN LISTS MINI_INSTALLED_FILES)
  if(EXISTS "${_f}" OR IS_SYMLINK "${_f}")
    message(STATUS "Removing: ${_f}")
    file(REMOVE "${_f}")
    if(EXISTS "${_f}" OR IS_SYMLINK "${_f}")
      message(FATAL_ERROR "Could not remove ${_f}")
    endif()
  endif()
  if(_f STREQUAL MINI_INSTALLED_HIVE)
    # SQLite's side files, should a writer have been cut short.
    get_filename_component(_hive_dir "${_f}" DIRECTORY)
    file(REMOVE "${_f}-journal" "${_f}-wal" "${_f}-shm" "${_hive_dir}/.registry.lock")
  endif()
endforeach()

# Deepest first: a folder sorts after its parent.
list(SORT MINI_CREATED_DIRS ORDER DESCENDING)
foreach(_d IN LISTS MINI_CREATED_DIRS)
  if(IS_DIRECTORY "${_d}" AND NOT IS_SYMLINK "${_d}")
    file(GLOB _left LIST_DIRECTORIES true "${_d}/*" "${_d}/.*")
    if(NOT _left)
      message(STATUS "Removing folder: ${_d}")
      file(REMOVE_RECURSE "${_d}")
    endif()
  endif()
endforeach()

file(REMOVE "${_manifest}" "${_record}")
