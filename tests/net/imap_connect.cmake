tolvex_test(imap_connect SOURCES imap_connect_test.cpp
  LIBS tolvex_imap_test_peers tolvex_net tolvex_store tolvex_test_support LABELS "integration;dovecot" TIMEOUT 120)
