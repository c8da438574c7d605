tolvex_test(menu_commands SOURCES menu_commands_test.cpp seeded_store.cpp
  LIBS tolvex_gui tolvex_gui_test_support LABELS gui TIMEOUT 60)
