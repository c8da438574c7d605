tolvex_test(onboarding_view SOURCES onboarding_view_test.cpp LIBS tolvex_gui tolvex_gui_test_support
                tolvex_app_fakes LABELS gui TIMEOUT 60)
    tolvex_test(onboarding_screenshots SOURCES onboarding_screenshots_test.cpp LIBS tolvex_gui
                    tolvex_gui_test_support tolvex_app_fakes LABELS gui TIMEOUT 60)
