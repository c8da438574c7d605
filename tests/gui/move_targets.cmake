tolvex_test(move_targets SOURCES move_targets_test.cpp
  LIBS tolvex_gui tolvex_gui_test_support tolvex_mailbox_fakes LABELS gui TIMEOUT 60)
