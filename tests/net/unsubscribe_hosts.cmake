tolvex_test(unsubscribe_hosts
  SOURCES unsubscribe_hosts_test.cpp
  LIBS tolvex_site_stub tolvex_net tolvex_store tolvex_test_support nlohmann_json::nlohmann_json
  TIMEOUT 60)
