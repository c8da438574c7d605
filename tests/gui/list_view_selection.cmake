tolvex_test(list_view_selection SOURCES list_view_selection_test.cpp LIBS tolvex_gui LABELS gui TIMEOUT 60)
