tolvex_test(store_logos SOURCES store_logos_test.cpp LIBS tolvex_store)
