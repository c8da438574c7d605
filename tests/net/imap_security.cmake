tolvex_test(imap_security SOURCES imap_security_test.cpp imap_test_peers.cpp
  LIBS tolvex_net tolvex_store tolvex_test_support)
