tolvex_test(search_palette SOURCES search_palette_test.cpp seeded_store.cpp
  LIBS tolvex_gui tolvex_gui_test_support LABELS gui TIMEOUT 60)
