tolvex_test(screenshot_editor SOURCES screenshot_editor_test.cpp
  LIBS tolvex_gui tolvex_gui_test_support LABELS gui TIMEOUT 60)
