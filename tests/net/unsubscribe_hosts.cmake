tolvex_test(unsubscribe_hosts
  SOURCES unsubscribe_hosts_test.cpp site_stub.cpp
  LIBS tolvex_net tolvex_store tolvex_test_support nlohmann_json::nlohmann_json
  TIMEOUT 60)
