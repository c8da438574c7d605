tolvex_test(main_window_live SOURCES main_window_live_test.cpp
  LIBS tolvex_gui tolvex_gui_test_support tolvex_mailbox_fakes tolvex_net LABELS "gui;integration;dovecot" TIMEOUT 120)
