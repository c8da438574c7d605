# Message list rebuild and opening a stored message on 100,000 messages; built and run by hand:
#   cmake --build <dir> --target mailbox_bench && <dir>/bench/mailbox_bench [messages]
add_executable(mailbox_bench EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/mailbox_bench.cpp)
target_link_libraries(mailbox_bench PRIVATE tolvex_app)
set_target_properties(mailbox_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
