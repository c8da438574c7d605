tolvex_test(store_schema SOURCES store_schema_test.cpp LIBS tolvex_store)
