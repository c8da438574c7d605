tolvex_test(ai_on_device
  SOURCES ai_on_device_test.cpp
  LIBS tolvex_ai tolvex_test_support
  TIMEOUT 60)
