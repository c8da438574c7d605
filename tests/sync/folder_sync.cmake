tolvex_test(folder_sync SOURCES folder_sync_test.cpp LIBS tolvex_sync_fakes)
