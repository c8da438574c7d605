tolvex_test(colour_pickers SOURCES colour_pickers_test.cpp
  LIBS tolvex_gui tolvex_gui_test_support LABELS gui TIMEOUT 60)
