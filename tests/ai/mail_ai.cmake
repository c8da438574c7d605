# The small mails, fixed clock and golden requests the mail AI suites share.
tolvex_test_library(tolvex_mail_ai_fixtures SOURCES mail_ai_fixtures.cpp
  LIBS tolvex_ai tolvex_test_support GTest::gtest PkgConfig::ICU)

foreach(suite mail_ai_prompts mail_ai_ask_chat mail_ai_route)
  tolvex_test(${suite}
    SOURCES ${suite}_test.cpp
    LIBS tolvex_mail_ai_fixtures tolvex_ai tolvex_test_support PkgConfig::ICU
    TIMEOUT 60)
endforeach()
