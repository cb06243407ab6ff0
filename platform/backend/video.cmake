# Windows, input and presenting: the SDL2 backend for a display (with Xlib for the
# window-manager hints SDL has no call for) and the in-memory headless backend.
find_package(SDL2 REQUIRED)
find_package(X11 REQUIRED)
# libdbus for the desktop's screen-saver service on the session bus.
find_package(PkgConfig REQUIRED)
pkg_check_modules(MINI_DBUS REQUIRED IMPORTED_TARGET dbus-1)
add_library(platform_video STATIC
  ${CMAKE_CURRENT_LIST_DIR}/video.cpp
  ${CMAKE_CURRENT_LIST_DIR}/headless/video_headless.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sdl/video_sdl.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sdl/x11_hints.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sdl/events_sdl.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sdl/desktop_sdl.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sdl/saver_dbus.cpp)
target_link_libraries(platform_video PUBLIC mini_options platform_base
  PRIVATE SDL2::SDL2 X11::X11 X11::Xss PkgConfig::MINI_DBUS)

# The SDL backend against a private Xvfb (skipped where Xvfb is missing).
if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/sdl/tests)
  mini_test(platform_video_sdl_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/sdl/tests/video_sdl_xvfb_test.cpp
            LIBS platform_video X11::X11)
endif()

# The session bus's screen-saver service: where the bus is found, and no bus.
mini_test(platform_video_saver_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/sdl/tests/saver_dbus_test.cpp
          LIBS platform_video)

# Reading the desktop's scale and the logical view of a scaled backend.
mini_test(platform_video_scale_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/desktop_scale_test.cpp LIBS platform_video)
