# The OS's system services. Position-independent, as the shared registry library
# links it too; its symbols stay hidden, so that each library that links it binds
# to its own copy and never to another library's.
add_library(platform_backend_system STATIC ${CMAKE_CURRENT_LIST_DIR}/posix/system_posix.cpp
            ${CMAKE_CURRENT_LIST_DIR}/posix/files_posix.cpp
            ${CMAKE_CURRENT_LIST_DIR}/posix/output_file_posix.cpp)
set_target_properties(platform_backend_system PROPERTIES POSITION_INDEPENDENT_CODE ON
                      CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
target_include_directories(platform_backend_system PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(platform_backend_system PUBLIC mini_options PRIVATE ${CMAKE_DL_LIBS})

mini_test(platform_backend_slot_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/slot_test.cpp LIBS platform_backend_system)
