tolvex_test(ledgered_http
  SOURCES ledgered_http_test.cpp
  LIBS tolvex_https_stub tolvex_net tolvex_store tolvex_test_support nlohmann_json::nlohmann_json
  TIMEOUT 60)
