# The part of the shell that builds on the window layer: the caption-button dialog
# frame (MiniDlg) and the application object (MiniApp). The frame is compiled into
# each program against that program's resource.h, which numbers its button
# pictures, and with the program's registry key word for the window position.

set(MINI_SHELL_DIR ${CMAKE_CURRENT_LIST_DIR} CACHE INTERNAL "")

# mini_shell_library(<name> <folder with resource.h> <key word constant>)
function(mini_shell_library name resource_dir key_word)
  add_library(${name} STATIC ${MINI_SHELL_DIR}/MiniDlg.cpp ${MINI_SHELL_DIR}/MiniApp.cpp)
  target_include_directories(${name} PRIVATE ${resource_dir})
  target_compile_definitions(${name} PRIVATE MINI_PROGRAM_KEY_WORD=${key_word} MINI_VERSION="${PROJECT_VERSION}")
  target_link_libraries(${name} PUBLIC mini_shell platform_afx platform_help platform_com)
endfunction()

if(NOT TARGET platform_afx OR NOT TARGET platform_help)
  return()
endif()

mini_shell_library(tonaro_shell ${PROJECT_SOURCE_DIR}/mini/tonaro kTonaroKeyWord)
mini_shell_library(metrova_shell ${PROJECT_SOURCE_DIR}/mini/metrova kMetrovaKeyWord)

# The frame and the application object with a stand-in dialog and the tuner's
# picture numbers.
mini_shell_library(shell_test_frame ${CMAKE_CURRENT_LIST_DIR}/tests kTonaroKeyWord)
mini_test(mini_shell_frame_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/mini_dlg_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/mini_app_test.cpp LIBS shell_test_frame sqlite3)
mini_add_resources(mini_shell_frame_tests ${CMAKE_CURRENT_LIST_DIR}/tests/frame_test.rc)
if(TARGET minihelp)
  add_dependencies(mini_shell_frame_tests minihelp)
endif()
add_executable(shell_help_path_probe ${CMAKE_CURRENT_LIST_DIR}/tests/help_path_probe.cpp)
target_link_libraries(shell_help_path_probe PRIVATE shell_test_frame)
add_dependencies(mini_shell_frame_tests shell_help_path_probe)
target_compile_definitions(mini_shell_frame_tests PRIVATE MINI_HELP_FILE="${CMAKE_BINARY_DIR}/minihelp.chm"
                           HELP_PATH_PROBE="$<TARGET_FILE:shell_help_path_probe>")

# Each program's resource script, as compiled into the program.
foreach(program tonaro metrova)
  mini_test(${program}_resources_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/program_resources_test.cpp
            LIBS ${program}_resources platform_afx)
  target_compile_definitions(${program}_resources_tests PRIVATE MINI_PROGRAM_${program})
endforeach()
