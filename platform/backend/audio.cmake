# Sound devices: SDL's audio by default, headless devices for tests.
find_package(PkgConfig REQUIRED)
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)

add_library(platform_backend_audio STATIC
  ${CMAKE_CURRENT_LIST_DIR}/audio_backend.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sdl/audio_sdl.cpp
  ${CMAKE_CURRENT_LIST_DIR}/headless/audio_headless.cpp)
target_link_libraries(platform_backend_audio PUBLIC mini_options platform_base PRIVATE PkgConfig::SDL2)

if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/tests/audio_headless_test.cpp)
  mini_test(platform_backend_audio_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/audio_headless_test.cpp
            LIBS platform_backend_audio)
endif()
