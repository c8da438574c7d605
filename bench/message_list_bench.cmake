# The message list area on 100,000 stored and listed messages: the list rebuilt at a limit of all of them
# (its first rows drawn, the rest in later turns), 50 new messages from the store to the drawn rows,
# paging; built and run by hand (offscreen unless QT_QPA_PLATFORM says otherwise):
#   cmake --build <dir> --target message_list_bench && <dir>/bench/message_list_bench [messages]
add_executable(message_list_bench EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/message_list_bench.cpp)
target_link_libraries(message_list_bench PRIVATE tolvex_gui)
set_target_properties(message_list_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
