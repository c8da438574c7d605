tolvex_test(root_view SOURCES root_view_test.cpp
  LIBS tolvex_gui tolvex_gui_test_support tolvex_app_fakes LABELS gui TIMEOUT 60)
tolvex_test(root_view_preview SOURCES root_view_preview_test.cpp
  LIBS tolvex_gui tolvex_gui_test_support tolvex_app_fakes LABELS gui TIMEOUT 60)
