tolvex_test(account_reconnect_live SOURCES account_reconnect_live_test.cpp
  LIBS tolvex_gui tolvex_app_fakes LABELS "integration;dovecot" TIMEOUT 120)
