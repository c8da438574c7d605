tolvex_test(replay SOURCES replay_test.cpp LIBS tolvex_sync_fakes)
