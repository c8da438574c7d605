tolvex_test(imap_actions_live SOURCES imap_actions_live_test.cpp
  LIBS tolvex_sync tolvex_net tolvex_store tolvex_test_support LABELS "integration;dovecot" TIMEOUT 120)
