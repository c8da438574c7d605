tolvex_test(anyjson
  SOURCES
    any_json_test.cpp
    ${CMAKE_SOURCE_DIR}/src/platform/any_json.cpp
    ${CMAKE_SOURCE_DIR}/src/platform/utf8_repair.cpp
  LIBS nlohmann_json::nlohmann_json)
