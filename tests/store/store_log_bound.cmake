# The write-ahead log stays near its limit under a long stream of commits.
tolvex_test(store_log_bound SOURCES store_log_bound_test.cpp LIBS tolvex_store TIMEOUT 900)
