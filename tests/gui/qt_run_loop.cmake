tolvex_test(qt_run_loop SOURCES qt_run_loop_test.cpp
  LIBS tolvex_gui tolvex_gui_test_support LABELS gui TIMEOUT 60)
