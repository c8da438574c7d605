tolvex_test(imap_security SOURCES imap_security_test.cpp
  LIBS tolvex_imap_test_peers tolvex_net tolvex_store tolvex_test_support)
# The plain-text rule of IMAP connections and SMTP clients, with names resolved by a real dnsmasq.
tolvex_test(plain_text_connect SOURCES plain_text_connect_test.cpp dnsmasq_server.cpp
  LIBS tolvex_imap_test_peers tolvex_net tolvex_test_support TIMEOUT 60)
