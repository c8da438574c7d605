tolvex_test(sending_pane SOURCES sending_pane_test.cpp LIBS tolvex_gui tolvex_gui_test_support LABELS gui TIMEOUT 60)
tolvex_test(privacy_pane SOURCES privacy_pane_test.cpp
  LIBS tolvex_seeded_store tolvex_gui tolvex_gui_test_support LABELS gui TIMEOUT 60)
tolvex_test(ai_pane SOURCES ai_pane_test.cpp LIBS tolvex_gui tolvex_gui_test_support LABELS gui TIMEOUT 60)
tolvex_test(agents_pane SOURCES agents_pane_test.cpp LIBS tolvex_gui tolvex_gui_test_support LABELS gui TIMEOUT 60)
tolvex_test(settings_panes_screenshots SOURCES settings_panes_screenshots_test.cpp
  LIBS tolvex_seeded_store tolvex_gui tolvex_gui_test_support LABELS gui TIMEOUT 60)
