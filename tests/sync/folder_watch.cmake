tolvex_test(folder_watch SOURCES folder_watch_test.cpp LIBS tolvex_sync_fakes TIMEOUT 60)
