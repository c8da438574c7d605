tolvex_test(attachment_strip SOURCES attachment_strip_test.cpp
  LIBS tolvex_gui tolvex_gui_test_support LABELS gui TIMEOUT 60)
tolvex_test(flow_row SOURCES flow_row_test.cpp LIBS tolvex_gui tolvex_gui_test_support LABELS gui TIMEOUT 60)
