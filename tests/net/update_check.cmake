tolvex_test(update_check
  SOURCES update_check_test.cpp site_stub.cpp
  LIBS tolvex_net tolvex_store tolvex_test_support nlohmann_json::nlohmann_json
  TIMEOUT 60)
