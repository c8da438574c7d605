tolvex_test(imap_injection SOURCES imap_injection_test.cpp
  LIBS tolvex_imap_test_peers tolvex_net tolvex_test_support LABELS "integration;dovecot" TIMEOUT 120)
