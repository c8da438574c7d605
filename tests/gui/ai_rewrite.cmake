tolvex_test(ai_rewrite SOURCES ai_rewrite_test.cpp
  LIBS tolvex_model_server tolvex_gui tolvex_gui_test_support nlohmann_json::nlohmann_json LABELS gui TIMEOUT 90)
