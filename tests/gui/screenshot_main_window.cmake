tolvex_test(screenshot_main_window SOURCES screenshot_main_window_test.cpp seeded_store.cpp
  LIBS tolvex_gui tolvex_gui_test_support tolvex_app_fakes LABELS gui TIMEOUT 60)
