tolvex_test(new_mail_notices
  SOURCES new_mail_notices_test.cpp ../../src/content/new_mail_notices.cpp
    ../../src/store/text/sign_in_mail.cpp ../../src/store/text/case_folding.cpp
  LIBS PkgConfig::ICU PkgConfig::PCRE2)
