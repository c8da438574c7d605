tolvex_test(ledgered_http
  SOURCES ledgered_http_test.cpp https_stub.cpp
  LIBS tolvex_net tolvex_store tolvex_test_support nlohmann_json::nlohmann_json
  TIMEOUT 60)
