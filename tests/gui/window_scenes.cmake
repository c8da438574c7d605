tolvex_test(window_scenes SOURCES window_scenes_test.cpp seeded_store.cpp
  LIBS tolvex_gui tolvex_gui_test_support LABELS gui TIMEOUT 60)
