tolvex_test(imap_push_backoff SOURCES imap_push_backoff_test.cpp LIBS tolvex_net TIMEOUT 60)
