tolvex_test(classifier
  SOURCES
    mail_category_test.cpp
    mail_classifier_test.cpp
    ${CMAKE_SOURCE_DIR}/src/store/records/mail_category.cpp
    ${CMAKE_SOURCE_DIR}/src/store/text/mail_classifier.cpp
    ${CMAKE_SOURCE_DIR}/src/store/text/case_folding.cpp
  LIBS nlohmann_json::nlohmann_json PkgConfig::ICU)
