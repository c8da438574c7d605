# Hostile and malformed messages through every reader of received mail, with peak memory measured.
tolvex_test(mime_robustness
  SOURCES mime_robustness_test.cpp ../../src/sync/stored_body_builder.cpp
  LIBS tolvex_content tolvex_privacy tolvex_test_support)
