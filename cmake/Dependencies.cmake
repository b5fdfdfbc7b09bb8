# Debian packages found as imported targets; see scripts/packages.txt.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(CURL REQUIRED)
find_package(ZLIB REQUIRED)
find_package(BZip2 REQUIRED)
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
find_package(Freetype REQUIRED)
find_package(GTest REQUIRED)
find_package(benchmark REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(Vulkan REQUIRED)
pkg_check_modules(MINIZIP REQUIRED IMPORTED_TARGET minizip)
pkg_check_modules(JSONCPP REQUIRED IMPORTED_TARGET jsoncpp)
pkg_check_modules(ZSTD REQUIRED IMPORTED_TARGET libzstd)
pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb xcb-render xcb-renderutil xcb-cursor xcb-icccm xcb-image xcb-xkb)
find_path(VOLK_INCLUDE_DIR volk.h PATHS /usr/include REQUIRED)
find_path(STB_INCLUDE_DIR stb_dxt.h PATH_SUFFIXES stb REQUIRED)
set(LLVM_ADT_INCLUDE_DIR /usr/lib/llvm-14/include)
find_program(GLSLC glslc REQUIRED)
find_package(Python3 REQUIRED COMPONENTS Interpreter)

# Every external library the program links, in one interface target.
add_library(skyloom_external INTERFACE)
target_link_libraries(skyloom_external INTERFACE
  Threads::Threads CURL::libcurl ZLIB::ZLIB BZip2::BZip2 PNG::PNG JPEG::JPEG Freetype::Freetype
  PkgConfig::MINIZIP PkgConfig::JSONCPP PkgConfig::ZSTD PkgConfig::XCB ${CMAKE_DL_LIBS})
target_include_directories(skyloom_external SYSTEM INTERFACE
  ${VOLK_INCLUDE_DIR} ${STB_INCLUDE_DIR} ${LLVM_ADT_INCLUDE_DIR} ${Vulkan_INCLUDE_DIRS})
