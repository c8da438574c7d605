tolvex_test(model_update SOURCES model_update_test.cpp LIBS tolvex_site_stub tolvex_app_fakes TIMEOUT 120)
