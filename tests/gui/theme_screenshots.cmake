tolvex_test(theme_screenshots SOURCES theme_screenshots_test.cpp
  LIBS tolvex_gui tolvex_gui_test_support LABELS gui TIMEOUT 60)
