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
# Hardening, as Debian builds its packages: position-independent executables, full
# RELRO (the GOT read-only after start-up), the stack protector and stack-clash
# protection, and fortified libc calls (which need the optimiser, so not in Debug;
# the sanitizers bring their own checks instead).
include(CheckPIESupported)
check_pie_supported(LANGUAGES C CXX)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
target_compile_options(mini_options INTERFACE -fstack-protector-strong -fstack-clash-protection -fcf-protection)
target_link_options(mini_options INTERFACE -Wl,-z,relro -Wl,-z,now -Wl,--as-needed)
if(MINI_SANITIZE STREQUAL "")
  target_compile_options(mini_options INTERFACE "$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
endif()
# Installed folders are readable by everyone whatever the umask of whoever installs.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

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
