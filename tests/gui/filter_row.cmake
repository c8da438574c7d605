tolvex_test(filter_row SOURCES filter_row_test.cpp
  LIBS tolvex_seeded_store tolvex_gui tolvex_gui_test_support LABELS gui TIMEOUT 60)
