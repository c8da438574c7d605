tolvex_test(list_view_menu SOURCES list_view_menu_test.cpp LIBS tolvex_gui LABELS gui TIMEOUT 60)
