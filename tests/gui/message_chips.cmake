tolvex_test(message_chips SOURCES message_chips_test.cpp
  LIBS tolvex_gui tolvex_gui_test_support LABELS gui TIMEOUT 60)
