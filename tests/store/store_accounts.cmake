tolvex_test(store_accounts SOURCES store_accounts_test.cpp LIBS tolvex_store)
