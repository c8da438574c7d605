tolvex_test(screenshot_search SOURCES screenshot_search_test.cpp seeded_store.cpp
  LIBS tolvex_gui tolvex_gui_test_support LABELS gui TIMEOUT 60)
