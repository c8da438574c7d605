# Hostile and malformed messages through every reader of received mail, with peak memory measured.
tolvex_test(mime_robustness
  SOURCES mime_robustness_test.cpp
  LIBS tolvex_sync tolvex_content tolvex_privacy tolvex_test_support nlohmann_json::nlohmann_json)
