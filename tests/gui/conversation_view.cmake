tolvex_test(conversation_view SOURCES conversation_view_test.cpp
  LIBS tolvex_gui tolvex_gui_test_support LABELS gui TIMEOUT 60)
