tolvex_test(invite_card SOURCES invite_card_test.cpp
  LIBS tolvex_gui tolvex_gui_test_support LABELS gui TIMEOUT 60)
