tolvex_test(sender_verification
  SOURCES sender_verification_test.cpp ../../src/privacy/sender_verification.cpp
    ../../src/platform/utf8_repair.cpp
  LIBS nlohmann_json::nlohmann_json)
