tolvex_test(network_activity SOURCES network_activity_test.cpp seeded_store.cpp
  LIBS tolvex_gui tolvex_gui_test_support LABELS gui TIMEOUT 60)
