tolvex_test(shell_screenshots SOURCES shell_screenshots_test.cpp
  LIBS tolvex_seeded_store tolvex_gui tolvex_gui_test_support LABELS gui TIMEOUT 60)
