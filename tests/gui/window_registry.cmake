tolvex_test(window_registry SOURCES window_registry_test.cpp
  LIBS tolvex_gui tolvex_gui_test_support LABELS gui TIMEOUT 60)
