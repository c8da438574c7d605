tolvex_test(body_fetch SOURCES body_fetch_test.cpp LIBS tolvex_sync_fakes)
