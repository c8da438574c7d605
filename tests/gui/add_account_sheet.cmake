tolvex_test(add_account_sheet SOURCES add_account_sheet_test.cpp
  LIBS tolvex_gui tolvex_gui_test_support tolvex_app_fakes LABELS gui TIMEOUT 60)
tolvex_test(add_account_screenshots SOURCES add_account_screenshots_test.cpp
  LIBS tolvex_gui tolvex_gui_test_support tolvex_app_fakes LABELS gui TIMEOUT 60)
