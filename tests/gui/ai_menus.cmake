tolvex_test(ai_menus SOURCES ai_menus_test.cpp ../ai/model_server.cpp
  LIBS tolvex_gui tolvex_gui_test_support nlohmann_json::nlohmann_json LABELS gui TIMEOUT 60)
