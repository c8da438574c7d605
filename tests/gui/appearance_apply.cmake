tolvex_test(appearance_apply SOURCES appearance_apply_test.cpp
  LIBS tolvex_gui tolvex_gui_test_support Qt6::DBus LABELS gui TIMEOUT 60)
