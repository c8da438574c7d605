foreach(suite mail_ai_prompts)
  tolvex_test(${suite}
    SOURCES ${suite}_test.cpp mail_ai_fixtures.cpp
    LIBS tolvex_ai tolvex_test_support PkgConfig::ICU
    TIMEOUT 60)
endforeach()
