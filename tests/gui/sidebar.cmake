tolvex_test(sidebar_sections SOURCES sidebar_sections_test.cpp
  LIBS tolvex_gui tolvex_gui_test_support tolvex_app_fakes LABELS gui TIMEOUT 60)
tolvex_test(sidebar_view SOURCES sidebar_view_test.cpp
  LIBS tolvex_seeded_store tolvex_gui tolvex_gui_test_support tolvex_app_fakes LABELS gui TIMEOUT 60)
