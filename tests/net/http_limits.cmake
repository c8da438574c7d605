tolvex_test(http_limits SOURCES http_limits_test.cpp
  LIBS tolvex_https_stub tolvex_net tolvex_store tolvex_test_support TIMEOUT 120)
