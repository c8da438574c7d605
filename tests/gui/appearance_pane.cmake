tolvex_test(appearance_pane SOURCES appearance_pane_test.cpp
  LIBS tolvex_gui tolvex_gui_test_support tolvex_app_fakes LABELS gui TIMEOUT 60)
tolvex_test(settings_screenshots SOURCES settings_screenshots_test.cpp
  LIBS tolvex_gui tolvex_gui_test_support tolvex_app_fakes LABELS gui TIMEOUT 60)
