# The SMTP transport's pieces that need no real server, and scripted hostile peers.
tolvex_test(smtp_protocol SOURCES smtp/smtp_protocol_test.cpp
  LIBS tolvex_imap_test_peers tolvex_net tolvex_content tolvex_test_support LABELS "unit;smtp")
