tolvex_test(account_runtime_live SOURCES account_runtime_live_test.cpp
  LIBS tolvex_app_fakes tolvex_sync_fakes LABELS "integration;dovecot" TIMEOUT 420)
