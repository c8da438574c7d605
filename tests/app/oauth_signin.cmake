tolvex_test(oauth_signin SOURCES oauth_signin_test.cpp oauth_server_stub.cpp LIBS tolvex_app_fakes LABELS "integration;dovecot" TIMEOUT 120)
