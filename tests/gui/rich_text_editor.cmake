tolvex_test(rich_text_editor SOURCES rich_text_editor_test.cpp
  LIBS tolvex_gui tolvex_gui_test_support LABELS gui TIMEOUT 60)
