tolvex_test(reply_lists SOURCES reply_lists_test.cpp LIBS tolvex_store)
