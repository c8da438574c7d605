tolvex_test(mail_notifier SOURCES mail_notifier_test.cpp
  LIBS tolvex_gui tolvex_gui_test_support Qt6::DBus LABELS gui TIMEOUT 90)
