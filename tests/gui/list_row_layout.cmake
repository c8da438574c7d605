tolvex_test(list_row_layout SOURCES list_row_layout_test.cpp LIBS tolvex_gui tolvex_gui_test_support LABELS gui TIMEOUT 60)
