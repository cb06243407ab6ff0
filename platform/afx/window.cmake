# The window part of the framework: CWnd, CDialog, CWinApp, drawing wrappers.
target_sources(platform_afx PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/afxwin.cpp
  ${CMAKE_CURRENT_LIST_DIR}/afxdlg.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ddx.cpp
  ${CMAKE_CURRENT_LIST_DIR}/afxapp.cpp
  ${CMAKE_CURRENT_LIST_DIR}/afxgdi.cpp
  ${CMAKE_CURRENT_LIST_DIR}/afxctl.cpp)
target_link_libraries(platform_afx PUBLIC platform_user platform_res platform_gdi platform_video)

# Programs link this for their main().
add_library(platform_afx_main STATIC ${CMAKE_CURRENT_LIST_DIR}/afx_main.cpp)
target_link_libraries(platform_afx_main PUBLIC platform_afx)

if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/tests/window_test.cpp)
  mini_test(platform_afx_window_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/window_test.cpp LIBS platform_afx)
  mini_add_resources(platform_afx_window_tests ${CMAKE_CURRENT_LIST_DIR}/tests/window_test.rc)
endif()

if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/tests/controls_test.cpp)
  mini_test(platform_afx_controls_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/controls_test.cpp LIBS platform_afx)
  mini_add_resources(platform_afx_controls_tests ${CMAKE_CURRENT_LIST_DIR}/tests/controls_test.rc)
endif()
