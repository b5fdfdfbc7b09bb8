# Debian packages found as imported targets; see scripts/packages.txt. A folder
# names the ones its own code calls after EXTERNAL in its declaration (top
# CMakeLists.txt); nothing links them all.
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
# ARM's ASTC codec: basis-universal ETC1S textures for devices that sample ASTC.
find_package(astcenc REQUIRED)
pkg_check_modules(MINIZIP REQUIRED IMPORTED_TARGET minizip)
pkg_check_modules(LIBDEFLATE REQUIRED IMPORTED_TARGET libdeflate)
pkg_check_modules(JSONCPP REQUIRED IMPORTED_TARGET jsoncpp)
pkg_check_modules(ZSTD REQUIRED IMPORTED_TARGET libzstd)
pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb xcb-render xcb-renderutil xcb-cursor xcb-icccm xcb-image xcb-xkb xcb-randr)
# Tests count the frames a window receives through the X server's damage reports.
pkg_check_modules(XCB_DAMAGE REQUIRED IMPORTED_TARGET xcb-damage)
# Tests of real input drive the server's pointer and keyboard with XTest.
pkg_check_modules(XCB_XTEST REQUIRED IMPORTED_TARGET xcb-xtest)
find_path(VOLK_INCLUDE_DIR volk.h PATHS /usr/include REQUIRED)
find_path(STB_INCLUDE_DIR stb_dxt.h PATH_SUFFIXES stb REQUIRED)
set(LLVM_ADT_INCLUDE_DIR /usr/lib/llvm-14/include)
find_program(GLSLC glslc REQUIRED)
find_package(Python3 REQUIRED COMPONENTS Interpreter)
# The interpreter itself, for tests that start the tools many times: a version
# manager's launcher script in front of it can cost more than the tool's run.
execute_process(COMMAND ${Python3_EXECUTABLE} -c "import sys; print(sys.executable)"
  OUTPUT_VARIABLE SKYLOOM_PYTHON OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
find_program(READELF readelf REQUIRED)

# Header-only packages, as targets a folder can name after EXTERNAL.
add_library(Skyloom::volk INTERFACE IMPORTED)
target_include_directories(Skyloom::volk SYSTEM INTERFACE ${VOLK_INCLUDE_DIR} ${Vulkan_INCLUDE_DIRS})
target_link_libraries(Skyloom::volk INTERFACE ${CMAKE_DL_LIBS})
add_library(Skyloom::stb INTERFACE IMPORTED)
target_include_directories(Skyloom::stb SYSTEM INTERFACE ${STB_INCLUDE_DIR})
add_library(Skyloom::llvm_adt INTERFACE IMPORTED)
target_include_directories(Skyloom::llvm_adt SYSTEM INTERFACE ${LLVM_ADT_INCLUDE_DIR})
# The hash map's bucket allocation and the ABI-check symbol live in LLVM's
# support library: linked statically, only those few objects are taken.
target_link_libraries(Skyloom::llvm_adt INTERFACE /usr/lib/llvm-14/lib/libLLVMSupport.a)
