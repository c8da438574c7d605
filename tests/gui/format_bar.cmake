tolvex_test(format_bar SOURCES format_bar_test.cpp
  LIBS tolvex_gui tolvex_gui_test_support LABELS gui TIMEOUT 60)
