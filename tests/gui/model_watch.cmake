tolvex_test(model_watch SOURCES model_watch_test.cpp
  LIBS tolvex_gui tolvex_gui_test_support LABELS gui TIMEOUT 60)
