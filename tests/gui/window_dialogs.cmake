tolvex_test(window_dialogs SOURCES window_dialogs_test.cpp seeded_store.cpp
  LIBS tolvex_gui tolvex_gui_test_support tolvex_app_fakes LABELS gui TIMEOUT 60)
