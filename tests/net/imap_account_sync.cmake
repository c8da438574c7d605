tolvex_test(imap_account_sync SOURCES imap_account_sync_test.cpp
  LIBS tolvex_sync tolvex_net tolvex_store tolvex_test_support LABELS "integration;dovecot" TIMEOUT 180)
