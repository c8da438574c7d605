tolvex_test(list_view_keys SOURCES list_view_keys_test.cpp LIBS tolvex_gui LABELS gui TIMEOUT 60)
