tolvex_test(older_mail SOURCES older_mail_test.cpp LIBS tolvex_sync_fakes)
