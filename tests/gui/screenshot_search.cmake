tolvex_test(screenshot_search SOURCES screenshot_search_test.cpp
  LIBS tolvex_seeded_store tolvex_gui tolvex_gui_test_support LABELS gui TIMEOUT 60)
