tolvex_test(model_logos SOURCES model_logos_test.cpp LIBS tolvex_app_fakes)
