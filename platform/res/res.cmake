# Resources found by number, and the compiler that embeds a program's resource
# script into it. Included by the window layer's CMakeLists (the resource layer
# sits right above it).
add_library(platform_res STATIC ${CMAKE_CURRENT_LIST_DIR}/resource.cpp)
target_link_libraries(platform_res PUBLIC mini_options platform_user platform_gdi)

set(MINI_RC_COMPILER ${CMAKE_CURRENT_LIST_DIR}/../../tools/rc/minirc.py CACHE INTERNAL "")

# mini_add_resources(<target> <script> [VERSION <x.y.z.w>]): compiles the resource
# script and adds the result to the target's sources; the pictures it names are
# dependencies. With VERSION the script's version block must state that version.
function(mini_add_resources target script)
  cmake_parse_arguments(R "" "VERSION" "" ${ARGN})
  set(check)
  if(R_VERSION)
    set(check --version ${R_VERSION})
  endif()
  get_filename_component(abs ${script} ABSOLUTE)
  get_filename_component(stem ${script} NAME_WE)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_${stem}_rc.cpp)
  add_custom_command(OUTPUT ${out}
    COMMAND /usr/bin/python3 ${MINI_RC_COMPILER} ${check} ${abs} ${out} ${out}.d
    DEPENDS ${abs} ${MINI_RC_COMPILER}
    DEPFILE ${out}.d
    COMMENT "Compiling resources ${script}")
  target_sources(${target} PRIVATE ${out})
  target_link_libraries(${target} PRIVATE platform_res)
endfunction()

if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/tests)
  mini_test(platform_res_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/resource_test.cpp LIBS platform_res)
  mini_add_resources(platform_res_tests ${CMAKE_CURRENT_LIST_DIR}/tests/test.rc)
  # A script naming a missing picture is refused with a message, not compiled.
  add_test(NAME minirc_rejects_missing_file
    COMMAND /usr/bin/python3 ${MINI_RC_COMPILER} ${CMAKE_CURRENT_LIST_DIR}/tests/bad.rc
            ${CMAKE_CURRENT_BINARY_DIR}/bad_rc.cpp)
  set_tests_properties(minirc_rejects_missing_file PROPERTIES WILL_FAIL TRUE)
  # A version block that disagrees with the build's version is refused.
  add_test(NAME minirc_checks_version
    COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/tests/minirc_version_test.py ${MINI_RC_COMPILER})
endif()
