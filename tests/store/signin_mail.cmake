tolvex_test(signin_mail SOURCES sign_in_mail_test.cpp LIBS tolvex_store)
