tolvex_test(attachments
  SOURCES attachments_test.cpp inline_images_test.cpp
    ../../src/content/attachments.cpp ../../src/content/inline_images.cpp ../../src/content/message_part.cpp
    ../../src/content/message_part_reader.cpp ../../src/content/gmime_objects.cpp ../../src/content/text_decoder.cpp ../../src/content/encoded_words.cpp ../../src/platform/utf8_repair.cpp
    ../../src/content/link_target.cpp ../../src/platform/url.cpp
  LIBS PkgConfig::GMIME PkgConfig::ICU PkgConfig::URIPARSER)

# Forwards reuse the attachment list; built on the content library as a whole.
tolvex_test(attachments_forward
  SOURCES attachments_forward_test.cpp
  LIBS tolvex_content)
