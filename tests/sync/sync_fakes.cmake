# The scripted IMAP session and the syncer fixture shared by the sync suites.
add_library(tolvex_sync_fakes STATIC ${CMAKE_CURRENT_LIST_DIR}/fake_imap_session.cpp)
target_include_directories(tolvex_sync_fakes PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(tolvex_sync_fakes PUBLIC tolvex_sync tolvex_test_support GTest::gtest)
