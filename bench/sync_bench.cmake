add_executable(sync_bench ${CMAKE_CURRENT_LIST_DIR}/sync_bench.cpp)
target_link_libraries(sync_bench PRIVATE tolvex_sync tolvex_net tolvex_store tolvex_test_support)
