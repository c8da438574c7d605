# The compose window, its header and toolbar, and its screenshots, over the compose model's fixture.
foreach(suite compose_window compose_header compose_toolbar)
  tolvex_test(${suite} SOURCES ${suite}_test.cpp
    LIBS tolvex_gui tolvex_gui_test_support tolvex_app_fakes tolvex_outbox_fakes LABELS gui TIMEOUT 60)
endforeach()
tolvex_test(screenshot_compose SOURCES compose_screenshots_test.cpp
  LIBS tolvex_gui tolvex_gui_test_support tolvex_app_fakes tolvex_outbox_fakes LABELS gui TIMEOUT 60)
