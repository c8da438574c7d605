tolvex_test(new_mail SOURCES new_mail_test.cpp LIBS tolvex_app_fakes tolvex_sync_fakes)
