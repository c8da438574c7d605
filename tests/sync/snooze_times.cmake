tolvex_test(snooze_times SOURCES snooze_times_test.cpp LIBS tolvex_sync)
