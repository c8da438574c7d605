tolvex_test(mail_ai_live
  SOURCES mail_ai_live_test.cpp
  LIBS tolvex_mail_ai_fixtures tolvex_model_server tolvex_ai tolvex_test_support PkgConfig::ICU nlohmann_json::nlohmann_json
  TIMEOUT 60)
