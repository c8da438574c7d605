# How long the model's loop stalls while a large folder syncs and another connection writes; by hand:
#   cmake --build <dir> --target model_loop_bench && <dir>/bench/model_loop_bench [count]
add_executable(model_loop_bench EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/model_loop_bench.cpp)
target_link_libraries(model_loop_bench PRIVATE tolvex_app tolvex_test_support)
target_include_directories(model_loop_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests)
set_target_properties(model_loop_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
