tolvex_test(store_ledger SOURCES store_ledger_test.cpp LIBS tolvex_store)
