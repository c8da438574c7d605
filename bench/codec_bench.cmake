# The page codec against plain SQLite on one mail-like workload; built and run by hand:
#   cmake --build <dir> --target codec_bench && <dir>/bench/codec_bench
file(GLOB codec_bench_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/store/codec/page_codec*.cpp)
add_executable(codec_bench EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/codec_bench.cpp ${codec_bench_sources})
target_include_directories(codec_bench PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(codec_bench PRIVATE SQLiteCpp PkgConfig::SQLITE3 OpenSSL::Crypto)
set_target_properties(codec_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
