tolvex_test(ai_requests
  SOURCES ai_requests_test.cpp
  LIBS tolvex_model_server tolvex_ai tolvex_test_support nlohmann_json::nlohmann_json
  TIMEOUT 120)
