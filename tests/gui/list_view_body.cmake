tolvex_test(list_view_body SOURCES list_view_body_test.cpp
  LIBS tolvex_gui tolvex_gui_test_support tolvex_mailbox_fakes LABELS gui TIMEOUT 120)
