tolvex_test(desktop_port SOURCES desktop_port_test.cpp
  LIBS tolvex_gui tolvex_gui_test_support LABELS gui TIMEOUT 60)
