tolvex_test(compose_window_live SOURCES compose_window_live_test.cpp
  LIBS tolvex_smtp_peer tolvex_gui tolvex_gui_test_support tolvex_mailbox_fakes tolvex_net nlohmann_json::nlohmann_json
  LABELS "gui;integration;dovecot;smtp" TIMEOUT 120)
