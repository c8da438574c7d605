tolvex_test(brand_logo_dns
  SOURCES brand_logo_dns_test.cpp dnsmasq_server.cpp
  LIBS tolvex_site_stub tolvex_net tolvex_store tolvex_test_support nlohmann_json::nlohmann_json
  TIMEOUT 60)
