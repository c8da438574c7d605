tolvex_test(undo_bar SOURCES undo_bar_test.cpp
  LIBS tolvex_gui tolvex_gui_test_support tolvex_mailbox_fakes LABELS gui TIMEOUT 60)
