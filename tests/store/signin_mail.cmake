tolvex_test(signin_mail
  SOURCES
    sign_in_mail_test.cpp
    ${CMAKE_SOURCE_DIR}/src/store/text/sign_in_mail.cpp
    ${CMAKE_SOURCE_DIR}/src/store/text/case_folding.cpp
  LIBS PkgConfig::PCRE2 PkgConfig::ICU Threads::Threads)
