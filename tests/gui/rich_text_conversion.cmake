tolvex_test(rich_text_conversion SOURCES rich_text_conversion_test.cpp
  LIBS tolvex_gui tolvex_gui_test_support LABELS gui TIMEOUT 60)
