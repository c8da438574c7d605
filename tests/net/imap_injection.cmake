tolvex_test(imap_injection SOURCES imap_injection_test.cpp imap_test_peers.cpp
  LIBS tolvex_net tolvex_test_support LABELS "integration;dovecot" TIMEOUT 120)
