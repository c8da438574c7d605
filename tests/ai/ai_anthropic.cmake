tolvex_test(ai_anthropic
  SOURCES ai_anthropic_test.cpp
  LIBS tolvex_model_server tolvex_ai tolvex_test_support nlohmann_json::nlohmann_json
  TIMEOUT 120)
