tolvex_test(store_threads SOURCES store_threads_test.cpp LIBS tolvex_store)
