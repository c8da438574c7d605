# Invitations read from mail and the replies built for them; replies are read back by libical.
tolvex_test(invitations
  SOURCES calendar_invite_test.cpp invitation_reply_test.cpp
  LIBS tolvex_content PkgConfig::ICAL)
