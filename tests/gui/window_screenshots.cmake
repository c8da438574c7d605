tolvex_test(window_screenshots SOURCES window_screenshots_test.cpp
  LIBS tolvex_seeded_store tolvex_gui tolvex_gui_test_support LABELS gui TIMEOUT 60)
