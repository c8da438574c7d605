# Processor time of the terminal client a minute under new mail, at 200 and 2,000 messages; by hand:
#   cmake --build <dir> --target tui_load_bench && <dir>/bench/tui_load_bench [seconds]
if(TARGET tolvex_tui_client_fixture)
  add_executable(tui_load_bench EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/tui_load_bench.cpp)
  target_link_libraries(tui_load_bench PRIVATE tolvex_tui_client_fixture tolvex_app nlohmann_json::nlohmann_json)
  add_dependencies(tui_load_bench tolvex tolvex-mail)
  target_compile_definitions(tui_load_bench PRIVATE TOLVEX_PROGRAM="$<TARGET_FILE:tolvex>")
  set_target_properties(tui_load_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endif()
