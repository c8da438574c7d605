# Cost of assigning large values to the model's properties; built and run by hand:
#   cmake --build <dir> --target model_bench && <dir>/bench/model_bench
add_executable(model_bench EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/model_bench.cpp)
target_link_libraries(model_bench PRIVATE tolvex_app)
set_target_properties(model_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
