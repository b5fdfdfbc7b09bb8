# One library per source folder. Libraries are object libraries so that every
# static registration (named variables, commands) reaches the executables; the
# interface target skyloom_all carries every folder's objects.
add_library(skyloom_all INTERFACE)
target_link_libraries(skyloom_all INTERFACE skyloom_external)
target_include_directories(skyloom_all INTERFACE ${PROJECT_SOURCE_DIR})

set(SKYLOOM_WARNINGS -Wall -Wextra -Werror -Wno-unused-parameter -Wno-missing-field-initializers)

function(skyloom_library_name folder out)
  string(REPLACE "/" "_" name "${folder}")
  string(TOLOWER "${name}" name)
  string(REPLACE "-" "_" name "${name}")
  set(${out} "sky_${name}" PARENT_SCOPE)
endfunction()

# skyloom_folder_library(core/thread): the folder's *.cpp and *.S (not below
# sub-folders that are folders of their own, and not its main.cpp).
function(skyloom_folder_library folder)
  file(GLOB sources CONFIGURE_DEPENDS
    "${PROJECT_SOURCE_DIR}/${folder}/*.cpp" "${PROJECT_SOURCE_DIR}/${folder}/*.c" "${PROJECT_SOURCE_DIR}/${folder}/*.S")
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  if(NOT sources)
    return()
  endif()
  skyloom_library_name(${folder} lib)
  add_library(${lib} OBJECT ${sources})
  target_link_libraries(${lib} PUBLIC skyloom_external)
  target_include_directories(${lib} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${lib} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${SKYLOOM_WARNINGS}>)
  target_compile_definitions(${lib} PUBLIC SKYLOOM_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  target_sources(skyloom_all INTERFACE $<TARGET_OBJECTS:${lib}>)
endfunction()

# skyloom_executable(name sources...): links every folder library.
function(skyloom_executable name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE skyloom_all skyloom_resources)
  target_compile_options(${name} PRIVATE ${SKYLOOM_WARNINGS})
endfunction()

# One test executable per folder: tests/<folder>/*.cpp. Tests carry the label of
# their folder. tests/support/*.cpp (main and shared fixtures) go into each.
function(skyloom_folder_tests folder)
  file(GLOB sources CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/tests/${folder}/*.cpp")
  file(GLOB support CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/tests/support/*.cpp")
  if(NOT sources)
    return()
  endif()
  skyloom_library_name(${folder} lib)
  string(REPLACE "sky_" "test_" exe "${lib}")
  skyloom_executable(${exe} ${sources} ${support})
  target_link_libraries(${exe} PRIVATE GTest::gtest GTest::gmock)
  target_include_directories(${exe} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(${exe} PRIVATE SKYLOOM_TOOLS_DIR="${PROJECT_SOURCE_DIR}/tools"
    SKYLOOM_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data")
  gtest_discover_tests(${exe}
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 120 LABELS "${folder}"
    DISCOVERY_MODE PRE_TEST)
endfunction()
