tolvex_test(imap_hostile SOURCES imap_hostile_test.cpp imap_test_peers.cpp
  LIBS tolvex_net tolvex_test_support TIMEOUT 300)
