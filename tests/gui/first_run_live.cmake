tolvex_test(first_run_live SOURCES first_run_live_test.cpp
  LIBS tolvex_gui tolvex_gui_test_support LABELS "gui;integration;dovecot" TIMEOUT 180)
