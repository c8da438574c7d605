tolvex_test(store_mailbox SOURCES store_mailbox_test.cpp LIBS tolvex_store)
