# Round trips of `tolvex-mail --mcp` on a 100,000-message store; built and run by hand:
#   cmake --build <dir> --target mcp_bench tolvex-mail && <dir>/bench/mcp_bench [messages]
# Needs dbus-daemon and gnome-keyring-daemon (a private keyring holds the database key).
add_executable(mcp_bench EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/mcp_bench.cpp)
target_link_libraries(mcp_bench PRIVATE tolvex_store tolvex_platform tolvex_test_support nlohmann_json::nlohmann_json)
target_compile_definitions(mcp_bench PRIVATE TOLVEX_MAIL_PATH="$<TARGET_FILE:tolvex-mail>")
set_target_properties(mcp_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
