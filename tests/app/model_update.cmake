tolvex_test(model_update SOURCES model_update_test.cpp ${CMAKE_SOURCE_DIR}/tests/net/site_stub.cpp LIBS tolvex_app_fakes TIMEOUT 120)
