add_executable(tui_terminal_probe ${CMAKE_CURRENT_LIST_DIR}/terminal_probe.cpp)
target_link_libraries(tui_terminal_probe PRIVATE tolvex_tui)

tolvex_test(tui_terminal_pty SOURCES terminal_pty_test.cpp
  LIBS tolvex_tui tolvex_test_support nlohmann_json::nlohmann_json TIMEOUT 120)
add_dependencies(tui_terminal_pty_test tui_terminal_probe)
target_compile_definitions(tui_terminal_pty_test PRIVATE
  TUI_TERMINAL_PROBE="$<TARGET_FILE:tui_terminal_probe>"
  TUI_PTY_DRIVE="${CMAKE_CURRENT_LIST_DIR}/pty_drive.py")
