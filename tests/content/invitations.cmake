tolvex_test(invitations
  SOURCES calendar_invite_test.cpp invitation_reply_test.cpp
    ../../src/content/calendar_invite.cpp ../../src/content/calendar_invite_reply.cpp
    ../../src/content/message_part.cpp ../../src/content/message_part_reader.cpp
    ../../src/content/mail_address.cpp ../../src/content/white_space.cpp
    ../../src/content/outgoing_message.cpp ../../src/content/rich_text.cpp ../../src/content/link_target.cpp
    ../../src/platform/random_uuid.cpp
    ../../src/content/gmime_objects.cpp ../../src/content/text_decoder.cpp ../../src/content/encoded_words.cpp ../../src/platform/utf8_repair.cpp ../../src/content/text_replacement.cpp ../../src/platform/url.cpp
  LIBS PkgConfig::GMIME PkgConfig::ICU PkgConfig::URIPARSER PkgConfig::ICAL nlohmann_json::nlohmann_json)
