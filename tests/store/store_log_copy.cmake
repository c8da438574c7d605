# Copying the write-ahead log into the database file beside the store's queue.
tolvex_test(store_log_copy SOURCES store_log_copy_test.cpp LIBS tolvex_store)
