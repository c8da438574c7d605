tolvex_test(notification_sounds SOURCES notification_sounds_test.cpp
  LIBS tolvex_gui tolvex_gui_test_support LABELS gui TIMEOUT 60)
