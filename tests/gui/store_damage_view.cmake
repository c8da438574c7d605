tolvex_test(store_damage_view SOURCES store_damage_view_test.cpp
  LIBS tolvex_gui tolvex_gui_test_support tolvex_app_fakes LABELS gui TIMEOUT 120)
