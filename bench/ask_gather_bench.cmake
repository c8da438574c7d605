# Gathering mail for a question over all six sources on 100,000 messages; built and run by hand:
#   cmake --build <dir> --target ask_gather_bench && <dir>/bench/ask_gather_bench [messages]
add_executable(ask_gather_bench EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/ask_gather_bench.cpp)
target_link_libraries(ask_gather_bench PRIVATE tolvex_ai)
set_target_properties(ask_gather_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
