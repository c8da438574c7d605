tolvex_test(ai_menus SOURCES ai_menus_test.cpp
  LIBS tolvex_model_server tolvex_gui tolvex_gui_test_support nlohmann_json::nlohmann_json LABELS gui TIMEOUT 60)
