# Shared compile settings for every target of the project.
add_library(mini_options INTERFACE)
target_include_directories(mini_options INTERFACE ${PROJECT_SOURCE_DIR})
target_compile_options(mini_options INTERFACE -Wall -Wextra -Wpedantic -Wno-unused-parameter)
if(MINI_WERROR)
  target_compile_options(mini_options INTERFACE -Werror)
endif()
if(MINI_SANITIZE STREQUAL "address")
  target_compile_options(mini_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(mini_options INTERFACE -fsanitize=address,undefined)
elseif(MINI_SANITIZE STREQUAL "thread")
  target_compile_options(mini_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(mini_options INTERFACE -fsanitize=thread)
elseif(NOT MINI_SANITIZE STREQUAL "")
  message(FATAL_ERROR "MINI_SANITIZE must be '', 'address' or 'thread'")
endif()
find_package(Threads REQUIRED)
target_link_libraries(mini_options INTERFACE Threads::Threads)

# mini_test(<name> SOURCES ... LIBS ...): a GoogleTest executable registered with CTest.
function(mini_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE mini_options ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
endfunction()

# mini_add_fuzzer(): fuzz targets with their seed inputs.
include(${CMAKE_CURRENT_LIST_DIR}/Fuzz.cmake)
