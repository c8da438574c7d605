foreach(suite mail_ai_prompts mail_ai_ask_chat mail_ai_route)
  tolvex_test(${suite}
    SOURCES ${suite}_test.cpp mail_ai_fixtures.cpp
    LIBS tolvex_ai tolvex_test_support PkgConfig::ICU
    TIMEOUT 60)
endforeach()
