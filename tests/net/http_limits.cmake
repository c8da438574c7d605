tolvex_test(http_limits SOURCES http_limits_test.cpp https_stub.cpp
  LIBS tolvex_net tolvex_store tolvex_test_support TIMEOUT 120)
