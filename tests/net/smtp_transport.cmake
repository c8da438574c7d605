# The SMTP transport against a scripted aiosmtpd server on 127.0.0.1.
tolvex_test(smtp_transport SOURCES smtp/live_smtp_transport_test.cpp
  LIBS tolvex_imap_test_peers tolvex_smtp_peer tolvex_net tolvex_content tolvex_test_support nlohmann_json::nlohmann_json
  LABELS "integration;smtp" TIMEOUT 120)
