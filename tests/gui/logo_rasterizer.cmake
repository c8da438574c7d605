tolvex_test(logo_rasterizer SOURCES logo_rasterizer_test.cpp
  LIBS tolvex_gui tolvex_gui_test_support LABELS gui TIMEOUT 60)
