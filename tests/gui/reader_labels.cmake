tolvex_test(reader_labels SOURCES reader_labels_test.cpp
  LIBS tolvex_gui tolvex_gui_test_support LABELS gui TIMEOUT 60)
