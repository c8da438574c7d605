tolvex_test(network_activity SOURCES network_activity_test.cpp
  LIBS tolvex_seeded_store tolvex_gui tolvex_gui_test_support LABELS gui TIMEOUT 60)
