# The page codec's write-ahead log under damage, opened the way the store opens its database.
tolvex_test(codec_log SOURCES codec_support.cpp codec_log_test.cpp LIBS tolvex_store TIMEOUT 240)
