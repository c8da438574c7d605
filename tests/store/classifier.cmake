tolvex_test(classifier SOURCES mail_category_test.cpp mail_classifier_test.cpp LIBS tolvex_store)
