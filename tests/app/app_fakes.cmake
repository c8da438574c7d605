# In-memory ports and the model fixture shared by the app suites.
add_library(tolvex_app_fakes STATIC ${CMAKE_CURRENT_LIST_DIR}/memory_secret_store.cpp)
target_include_directories(tolvex_app_fakes PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(tolvex_app_fakes PUBLIC tolvex_app tolvex_test_support GTest::gtest)
