tolvex_test(shell_launch SOURCES shell_launch_test.cpp
  LIBS tolvex_gui tolvex_gui_test_support LABELS gui TIMEOUT 60)
