tolvex_test(body_memory SOURCES body_memory_test.cpp LIBS tolvex_sync_fakes LABELS memory TIMEOUT 120)
