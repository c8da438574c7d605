tolvex_test(list_view_scroll SOURCES list_view_scroll_test.cpp LIBS tolvex_gui tolvex_gui_test_support LABELS gui TIMEOUT 60)
