tolvex_test(no_account_view SOURCES no_account_view_test.cpp
  LIBS tolvex_seeded_store tolvex_gui tolvex_gui_test_support tolvex_app_fakes LABELS gui TIMEOUT 60)
