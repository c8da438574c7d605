# Outgoing message model, addresses, payload coding, rich text, drafts, quoted text and mailto links.
tolvex_test(outgoing
  SOURCES
    outgoing_message_test.cpp
    outgoing_rich_text_test.cpp
    outgoing_quoted_text_test.cpp
    outgoing_compose_test.cpp
    outgoing_mailto_test.cpp
  LIBS tolvex_content nlohmann_json::nlohmann_json)

# Messages written from OutgoingMessage, read back by GMime and by a third-party parser (npm mailparser).
tolvex_test(outgoing_mime
  SOURCES outgoing_message_builder_test.cpp
  LIBS tolvex_content nlohmann_json::nlohmann_json
  LABELS integration;mailparser)
