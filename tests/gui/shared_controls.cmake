tolvex_test(shared_controls SOURCES shared_controls_test.cpp
  LIBS tolvex_gui tolvex_gui_test_support LABELS gui TIMEOUT 60)
