tolvex_test(connectivity SOURCES connectivity_test.cpp
  LIBS tolvex_gui tolvex_gui_test_support LABELS gui TIMEOUT 60)
