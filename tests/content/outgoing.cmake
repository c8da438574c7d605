# Outgoing message model, addresses, payload coding, rich text, drafts, quoted text and mailto links.
# Built from the sources directly so the suite does not wait on unrelated files of the content library.
set(outgoing_content_sources
  ../../src/content/white_space.cpp
  ../../src/content/mail_address.cpp
  ../../src/content/link_target.cpp
  ../../src/content/rich_text.cpp
  ../../src/content/outgoing_message.cpp
)
tolvex_test(outgoing
  SOURCES
    ${outgoing_content_sources}
    outgoing_message_test.cpp
  LIBS PkgConfig::GMIME PkgConfig::ICU PkgConfig::PCRE2 PkgConfig::URIPARSER nlohmann_json::nlohmann_json)
