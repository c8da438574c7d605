tolvex_test(snooze_time_label SOURCES snooze_time_label_test.cpp LIBS tolvex_gui LABELS gui TIMEOUT 60)
