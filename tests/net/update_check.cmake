tolvex_test(update_check
  SOURCES update_check_test.cpp
  LIBS tolvex_site_stub tolvex_net tolvex_store tolvex_test_support nlohmann_json::nlohmann_json
  TIMEOUT 60)
