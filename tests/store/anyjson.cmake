tolvex_test(anyjson
  SOURCES
    any_json_test.cpp
    ${CMAKE_SOURCE_DIR}/src/store/any_json.cpp
  LIBS nlohmann_json::nlohmann_json)
