# The fakes and the model fixture shared by the app suites.
add_library(tolvex_app_fakes INTERFACE)
target_include_directories(tolvex_app_fakes INTERFACE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(tolvex_app_fakes INTERFACE tolvex_app tolvex_test_support GTest::gtest)
