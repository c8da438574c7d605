tolvex_test(logo_svg SOURCES logo_svg_test.cpp LIBS tolvex_privacy ZLIB::ZLIB)
