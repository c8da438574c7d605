tolvex_test(snooze SOURCES snooze_test.cpp LIBS tolvex_sync_fakes)
