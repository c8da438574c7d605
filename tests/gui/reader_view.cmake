tolvex_test(reader_view SOURCES reader_view_test.cpp
  LIBS tolvex_gui tolvex_gui_test_support LABELS gui TIMEOUT 60)
