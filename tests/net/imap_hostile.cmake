tolvex_test(imap_hostile SOURCES imap_hostile_test.cpp
  LIBS tolvex_imap_test_peers tolvex_net tolvex_test_support TIMEOUT 300)
