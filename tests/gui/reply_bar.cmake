tolvex_test(reply_bar SOURCES reply_bar_test.cpp
  LIBS tolvex_gui tolvex_gui_test_support tolvex_app_fakes tolvex_outbox_fakes LABELS gui TIMEOUT 60)
