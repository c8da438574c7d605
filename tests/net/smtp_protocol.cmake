# The SMTP transport's pieces that need no server.
tolvex_test(smtp_protocol SOURCES smtp/smtp_protocol_test.cpp
  LIBS tolvex_net tolvex_content tolvex_test_support LABELS "unit;smtp")
