tolvex_test(imap_operations SOURCES imap_operations_test.cpp
  LIBS tolvex_net tolvex_store tolvex_test_support LABELS "integration;dovecot" TIMEOUT 180)
tolvex_test(imap_wire SOURCES imap_wire_test.cpp LIBS tolvex_net)
tolvex_test(imap_scripted_ops SOURCES imap_scripted_ops_test.cpp
  LIBS tolvex_imap_test_peers tolvex_net tolvex_test_support)
