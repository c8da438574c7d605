tolvex_test(screenshot_list_view SOURCES screenshot_list_view_test.cpp
  LIBS tolvex_seeded_store tolvex_gui tolvex_gui_test_support LABELS gui TIMEOUT 60)
