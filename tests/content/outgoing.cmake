# Outgoing message model, addresses, payload coding, rich text, drafts, quoted text and mailto links.
# Built from the sources directly so the suite does not wait on unrelated files of the content library.
set(outgoing_content_sources
  ../../src/content/white_space.cpp
  ../../src/content/mail_address.cpp
  ../../src/content/link_target.cpp
  ../../src/content/rich_text.cpp
  ../../src/content/outgoing_message.cpp
  ../../src/platform/random_uuid.cpp
  ../../src/content/source_message.cpp
  ../../src/content/local_date_text.cpp
  ../../src/content/compose_factory.cpp
  ../../src/content/quoted_text.cpp
  ../../src/content/mailto_link.cpp
  ../../src/content/message_builder.cpp
  ../../src/content/message_part.cpp
  ../../src/content/message_part_reader.cpp
  ../../src/content/gmime_objects.cpp ../../src/content/text_decoder.cpp ../../src/content/encoded_words.cpp ../../src/platform/utf8_repair.cpp
  ../../src/content/text_replacement.cpp
  ../../src/platform/url.cpp
)
tolvex_test(outgoing
  SOURCES
    ${outgoing_content_sources}
    outgoing_message_test.cpp
    outgoing_rich_text_test.cpp
    outgoing_quoted_text_test.cpp
    outgoing_compose_test.cpp
    outgoing_mailto_test.cpp
  LIBS PkgConfig::GMIME PkgConfig::ICU PkgConfig::PCRE2 PkgConfig::URIPARSER nlohmann_json::nlohmann_json)

# Messages written from OutgoingMessage, read back by GMime and by a third-party parser (npm mailparser).
tolvex_test(outgoing_mime
  SOURCES
    ${outgoing_content_sources}
    outgoing_message_builder_test.cpp
  LIBS PkgConfig::GMIME PkgConfig::ICU PkgConfig::PCRE2 PkgConfig::URIPARSER nlohmann_json::nlohmann_json
  LABELS integration;mailparser)
