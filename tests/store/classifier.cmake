tolvex_test(classifier
  SOURCES
    mail_category_test.cpp
    ${CMAKE_SOURCE_DIR}/src/store/mail_category.cpp
  LIBS nlohmann_json::nlohmann_json)
