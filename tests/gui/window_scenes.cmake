tolvex_test(window_scenes SOURCES window_scenes_test.cpp
  LIBS tolvex_seeded_store tolvex_gui tolvex_gui_test_support LABELS gui TIMEOUT 60)
