tolvex_test(stored_body SOURCES stored_body_test.cpp LIBS tolvex_sync_fakes)
