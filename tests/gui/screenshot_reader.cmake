tolvex_test(screenshot_reader SOURCES screenshot_reader_test.cpp
  LIBS tolvex_gui tolvex_gui_test_support LABELS gui TIMEOUT 60)
