tolvex_test(store_contacts SOURCES store_contacts_test.cpp LIBS tolvex_store)
