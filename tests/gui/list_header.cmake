tolvex_test(list_header SOURCES list_header_test.cpp seeded_store.cpp
  LIBS tolvex_gui tolvex_gui_test_support LABELS gui TIMEOUT 60)
