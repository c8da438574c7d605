tolvex_test(snooze_menu SOURCES snooze_menu_test.cpp
  LIBS tolvex_gui tolvex_gui_test_support LABELS gui TIMEOUT 60)
