# Folders and layers
# ==================
# Every source folder is one static library, sky_<folder> in lower case with
# '/' and '-' as '_' (core/gfx/Vulkan: sky_core_gfx_vulkan, app/Installer-f:
# sky_app_installer_f). The top CMakeLists.txt declares the folders from the
# bottom layer up, one line each:
#
#   skyloom_folder(<folder> [DEPENDS <folder>...] [EXTERNAL <library>...])
#
#   DEPENDS   the folders below that this folder's code uses. Each must be
#             declared before it, so the folder graph cannot have a cycle. The
#             folder may include and link these and everything they depend
#             on, and nothing else.
#   EXTERNAL  the outside libraries that this folder's own code calls:
#             imported targets of Debian packages (cmake/Dependencies.cmake)
#             and the embedded assets.
#
# The build enforces the declarations:
# - Before a folder's library or test program compiles, every #include of a
#   project header in the folder (and in tests/<folder>) is checked against
#   what the folder may use (cmake/layers.py). An include of a higher folder,
#   of a sub-folder that is not declared, or of a project header by a relative
#   path stops the build, naming the file and line.
# - Each library links only what it declares, so a call into a folder it does
#   not depend on does not link.
# - Each test program links its folder's library (and through it what that
#   needs), the test support library and GoogleTest, never the whole program.
#   The CTest test layers.<program> checks that the program needs no outside
#   library that only folders outside its folder's reach declare (plus the
#   exclusions of skyloom_test_never_needs).
#
# A folder without sources yet is an interface library, so folders above may
# already name it. A folder's sources are its *.cpp, *.c and *.S files, not
# those of its sub-folders (folders of their own) and not main.cpp (the
# program's entry, built by the folder's own CMakeLists.txt).
#
# Static registrations (named variables, dev commands, commands, hooks) must
# reach every program although nothing calls them: the libraries of
# core/utils, where the named variables live, and of every folder that
# depends on it (the command registry of core/CLI among them) are linked
# whole. The folders below it cannot include a registry, so they cannot
# register anything; they are linked as ordinary archives, from which a
# program takes only what it calls (the test of core/types does not take the
# X11 code of core/platform, so it does not need libxcb).

set(SKYLOOM_WARNINGS -Wall -Wextra -Werror -Wno-unused-parameter -Wno-missing-field-initializers)
set(SKYLOOM_REGISTRIES_FOLDER core/utils)
set(SKYLOOM_LAYERS_SCRIPT ${PROJECT_SOURCE_DIR}/cmake/layers.py)
set(SKYLOOM_LAYERS_DIR ${PROJECT_BINARY_DIR}/layers)

function(skyloom_library_name folder out)
  string(REPLACE "/" "_" name "${folder}")
  string(TOLOWER "${name}" name)
  string(REPLACE "-" "_" name "${name}")
  set(${out} "sky_${name}" PARENT_SCOPE)
endfunction()

# The folder's library as a link item: linked whole where registrations may live.
function(skyloom_folder_link_item folder out)
  skyloom_library_name(${folder} lib)
  get_property(whole GLOBAL PROPERTY SKYLOOM_WHOLE_${lib})
  if(whole)
    set(${out} "$<LINK_LIBRARY:WHOLE_ARCHIVE,${lib}>" PARENT_SCOPE)
  else()
    set(${out} ${lib} PARENT_SCOPE)
  endif()
endfunction()

# The folders a folder may use: those it depends on and all that they depend on.
function(skyloom_folder_reach folder out)
  skyloom_library_name(${folder} lib)
  get_property(reach GLOBAL PROPERTY SKYLOOM_REACH_${lib})
  set(${out} ${reach} PARENT_SCOPE)
endfunction()

# The folders that <user> may use (those it depends on and all that they
# depend on) and the link items of those it depends on. Each must be declared
# already.
function(skyloom_resolve_depends user reach_out links_out)
  get_property(declared GLOBAL PROPERTY SKYLOOM_FOLDERS)
  set(reach "")
  set(links "")
  foreach(dependency IN LISTS ARGN)
    if(NOT dependency IN_LIST declared)
      message(FATAL_ERROR "${user} depends on ${dependency}, which is not declared before it: "
                          "folders are declared from the bottom layer up")
    endif()
    skyloom_folder_reach(${dependency} dependency_reach)
    list(APPEND reach ${dependency} ${dependency_reach})
    skyloom_folder_link_item(${dependency} item)
    list(APPEND links ${item})
  endforeach()
  list(REMOVE_DUPLICATES reach)
  set(${reach_out} ${reach} PARENT_SCOPE)
  set(${links_out} ${links} PARENT_SCOPE)
endfunction()

function(skyloom_folder folder)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "DEPENDS;EXTERNAL")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "skyloom_folder(${folder}): unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  skyloom_library_name(${folder} lib)
  get_property(declared GLOBAL PROPERTY SKYLOOM_FOLDERS)
  if(folder IN_LIST declared)
    message(FATAL_ERROR "${folder} is declared twice")
  endif()
  if(NOT folder MATCHES "^(core|app)/")
    message(FATAL_ERROR "${folder}: folders live under core/ or app/")
  endif()
  skyloom_resolve_depends(${folder} reach links ${arg_DEPENDS})

  set(dir "${PROJECT_SOURCE_DIR}/${folder}")
  file(GLOB sources CONFIGURE_DEPENDS "${dir}/*.cpp" "${dir}/*.c" "${dir}/*.S")
  file(GLOB headers CONFIGURE_DEPENDS "${dir}/*.h")
  set(checked ${sources} ${headers})
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")

  set(whole FALSE)
  if(sources AND (folder STREQUAL SKYLOOM_REGISTRIES_FOLDER OR SKYLOOM_REGISTRIES_FOLDER IN_LIST reach))
    set(whole TRUE)
  endif()
  set_property(GLOBAL APPEND PROPERTY SKYLOOM_FOLDERS ${folder})
  set_property(GLOBAL PROPERTY SKYLOOM_REACH_${lib} ${reach})
  set_property(GLOBAL PROPERTY SKYLOOM_EXTERNAL_${lib} ${arg_EXTERNAL})
  set_property(GLOBAL PROPERTY SKYLOOM_WHOLE_${lib} ${whole})

  if(sources)
    add_library(${lib} STATIC ${sources})
    target_link_libraries(${lib} PUBLIC ${links} ${arg_EXTERNAL})
    target_include_directories(${lib} PUBLIC ${PROJECT_SOURCE_DIR})
    target_compile_options(${lib} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${SKYLOOM_WARNINGS}>)
    target_compile_definitions(${lib} PUBLIC SKYLOOM_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  else()
    add_library(${lib} INTERFACE)
    target_link_libraries(${lib} INTERFACE ${links} ${arg_EXTERNAL})
    target_include_directories(${lib} INTERFACE ${PROJECT_SOURCE_DIR})
  endif()
  skyloom_check_includes(${lib} ${folder} "${folder};${reach}" ${checked})
endfunction()

# The test support library (tests/support): built once, linked by every test
# program. Its main() is a library of its own, so that benchmarks can link
# the fixtures with their own main().
function(skyloom_test_support)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "" "DEPENDS;EXTERNAL")
  set(dir "${PROJECT_SOURCE_DIR}/tests/support")
  file(GLOB sources CONFIGURE_DEPENDS "${dir}/*.cpp")
  file(GLOB headers CONFIGURE_DEPENDS "${dir}/*.h")
  set(checked ${sources} ${headers})
  list(FILTER sources EXCLUDE REGEX "/test_main\\.cpp$")
  skyloom_resolve_depends(tests/support reach links ${arg_DEPENDS})
  set_property(GLOBAL PROPERTY SKYLOOM_REACH_skyloom_test_support ${reach})
  set_property(GLOBAL PROPERTY SKYLOOM_EXTERNAL_skyloom_test_support ${arg_EXTERNAL})

  add_library(skyloom_test_support STATIC ${sources})
  target_link_libraries(skyloom_test_support PUBLIC ${links} ${arg_EXTERNAL} GTest::gtest GTest::gmock)
  target_include_directories(skyloom_test_support PUBLIC ${PROJECT_SOURCE_DIR}/tests)
  target_compile_options(skyloom_test_support PRIVATE ${SKYLOOM_WARNINGS} ${SKYLOOM_TEST_CODE_OPTIONS})
  target_compile_definitions(skyloom_test_support PUBLIC SKYLOOM_TOOLS_DIR="${PROJECT_SOURCE_DIR}/tools"
    SKYLOOM_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data" SKYLOOM_PYTHON="${SKYLOOM_PYTHON}"
    SKYLOOM_TEST_CACHE_DIR="${PROJECT_BINARY_DIR}/test_cache" SKYLOOM_TEST_OUT_DIR="${PROJECT_BINARY_DIR}/test-out")
  skyloom_check_includes(skyloom_test_support tests/support "tests/support;${reach}" ${checked})

  add_library(skyloom_test_main STATIC "${dir}/test_main.cpp")
  target_link_libraries(skyloom_test_main PUBLIC GTest::gtest)
  target_compile_options(skyloom_test_main PRIVATE ${SKYLOOM_WARNINGS} ${SKYLOOM_TEST_CODE_OPTIONS})
endfunction()

# skyloom_test_never_needs(<folder> <library>...): the folder's test program
# needs none of these outside libraries, although a folder it depends on
# declares them (it takes from the ordinary archives below core/utils only what
# it calls).
function(skyloom_test_never_needs folder)
  skyloom_library_name(${folder} lib)
  set_property(GLOBAL APPEND PROPERTY SKYLOOM_NEVER_NEEDS_${lib} ${ARGN})
endfunction()

# After every folder is declared: one test program per folder, then the
# include checks (they name every declared folder).
function(skyloom_finish_folders)
  get_property(folders GLOBAL PROPERTY SKYLOOM_FOLDERS)
  foreach(folder IN LISTS folders)
    skyloom_folder_tests(${folder})
  endforeach()
  add_test(NAME layers.checks COMMAND ${SKYLOOM_PYTHON} ${PROJECT_SOURCE_DIR}/tests/cmake/layers_test.py)
  set_tests_properties(layers.checks PROPERTIES LABELS layers)
  string(REPLACE ";" "\nknown " known "known ${folders}")
  get_property(checks GLOBAL PROPERTY SKYLOOM_INCLUDE_CHECKS)
  foreach(target IN LISTS checks)
    get_property(text GLOBAL PROPERTY SKYLOOM_INCLUDE_CHECK_${target})
    get_property(files GLOBAL PROPERTY SKYLOOM_INCLUDE_FILES_${target})
    set(list_file "${SKYLOOM_LAYERS_DIR}/${target}.txt")
    set(stamp "${SKYLOOM_LAYERS_DIR}/${target}.checked")
    file(GENERATE OUTPUT "${list_file}" CONTENT "root ${PROJECT_SOURCE_DIR}\n${known}\n${text}")
    add_custom_command(OUTPUT "${stamp}"
      COMMAND ${SKYLOOM_PYTHON} ${SKYLOOM_LAYERS_SCRIPT} includes "${list_file}" "${stamp}"
      DEPENDS "${list_file}" ${files} ${SKYLOOM_LAYERS_SCRIPT}
      COMMENT "Checking the includes of ${target}"
      VERBATIM)
    add_custom_target(${target}_includes ALL DEPENDS "${stamp}")
    get_target_property(type ${target} TYPE)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      add_dependencies(${target} ${target}_includes)
    endif()
  endforeach()
endfunction()

# skyloom_check_includes(<target> <folder> <allowed folders> <files>...)
function(skyloom_check_includes target folder allowed)
  if(NOT ARGN)
    return()
  endif()
  set(text "folder ${folder}")
  foreach(item IN LISTS allowed)
    string(APPEND text "\nallow ${item}")
  endforeach()
  foreach(file IN LISTS ARGN)
    string(APPEND text "\nfile ${file}")
  endforeach()
  set_property(GLOBAL APPEND PROPERTY SKYLOOM_INCLUDE_CHECKS ${target})
  set_property(GLOBAL PROPERTY SKYLOOM_INCLUDE_CHECK_${target} "${text}\n")
  set_property(GLOBAL PROPERTY SKYLOOM_INCLUDE_FILES_${target} ${ARGN})
endfunction()

# A program that links the whole program: app/Installer-f and every folder below.
function(skyloom_executable name)
  add_executable(${name} ${ARGN})
  skyloom_folder_link_item(app/Installer-f item)
  target_link_libraries(${name} PRIVATE ${item})
  target_compile_options(${name} PRIVATE ${SKYLOOM_WARNINGS})
endfunction()

# The CTest test layers.<program>.whole: every folder library that holds
# registrations is linked whole into the program.
function(skyloom_check_whole_archives program)
  get_property(folders GLOBAL PROPERTY SKYLOOM_FOLDERS)
  set(archives "")
  foreach(folder IN LISTS folders)
    skyloom_library_name(${folder} lib)
    get_property(whole GLOBAL PROPERTY SKYLOOM_WHOLE_${lib})
    if(whole)
      list(APPEND archives $<TARGET_FILE:${lib}>)
    endif()
  endforeach()
  add_test(NAME layers.${program}.whole
    COMMAND ${SKYLOOM_PYTHON} ${SKYLOOM_LAYERS_SCRIPT} whole $<TARGET_FILE:${program}> ${archives})
  set_tests_properties(layers.${program}.whole PROPERTIES LABELS layers)
endfunction()

# One test program per folder: tests/<folder>/*.cpp, test_<folder> (like the
# library's name). Its tests carry the folder as their label.
function(skyloom_folder_tests folder)
  set(dir "${PROJECT_SOURCE_DIR}/tests/${folder}")
  file(GLOB sources CONFIGURE_DEPENDS "${dir}/*.cpp")
  file(GLOB headers CONFIGURE_DEPENDS "${dir}/*.h")
  if(NOT sources)
    return()
  endif()
  skyloom_library_name(${folder} lib)
  string(REGEX REPLACE "^sky_" "test_" exe "${lib}")
  skyloom_folder_link_item(${folder} item)
  add_executable(${exe} ${sources})
  target_link_libraries(${exe} PRIVATE ${item} skyloom_test_support skyloom_test_main)
  target_compile_options(${exe} PRIVATE ${SKYLOOM_WARNINGS} ${SKYLOOM_TEST_CODE_OPTIONS})
  # Test files compile in batches: each batch parses the toolkit and
  # GoogleTest once and instantiates their templates once, which more than
  # halves the tests' share of a clean build.
  # The compiler takes the batched files for headers and would warn of every
  # fixture of an anonymous namespace that a test derives from.
  set_target_properties(${exe} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${exe} PRIVATE -Wno-subobject-linkage)
  endif()
  skyloom_test_shaders(${exe} ${folder})
  skyloom_folder_reach(${folder} reach)
  skyloom_check_includes(${exe} tests/${folder} "${folder};${reach};tests/support" ${sources} ${headers})
  get_property(by_suite GLOBAL PROPERTY SKYLOOM_TESTS_BY_SUITE_${lib})
  if(by_suite)
    skyloom_discover_test_suites(${exe} ${folder})
  else()
    get_property(timeout GLOBAL PROPERTY SKYLOOM_TEST_TIMEOUT_${lib})
    if(NOT timeout)
      math(EXPR timeout "120 * ${SKYLOOM_TEST_TIME_SCALE}")
    endif()
    gtest_discover_tests(${exe}
      DISCOVERY_TIMEOUT 60
      PROPERTIES TIMEOUT ${timeout} LABELS "${folder}"
      DISCOVERY_MODE PRE_TEST)
  endif()
  skyloom_check_outside_libraries(${exe} ${folder})
endfunction()

# The GLSL shaders of a folder's tests (tests/<folder>/shaders/*.vert, .frag,
# .comp) are compiled by glslc when the test program is built, into
# <build>/test_shaders/<folder>/<file>.spv; the program finds them through
# SKYLOOM_TEST_SHADER_DIR (support/test_shaders.h).
function(skyloom_test_shaders exe folder)
  set(source_dir "${PROJECT_SOURCE_DIR}/tests/${folder}/shaders")
  file(GLOB shaders CONFIGURE_DEPENDS "${source_dir}/*.vert" "${source_dir}/*.frag" "${source_dir}/*.comp")
  if(NOT shaders)
    return()
  endif()
  set(output_dir "${PROJECT_BINARY_DIR}/test_shaders/${folder}")
  set(outputs "")
  foreach(shader IN LISTS shaders)
    get_filename_component(name "${shader}" NAME)
    set(output "${output_dir}/${name}.spv")
    add_custom_command(OUTPUT "${output}"
      COMMAND ${GLSLC} "${shader}" -o "${output}"
      DEPENDS "${shader}"
      COMMENT "Compiling the test shader tests/${folder}/shaders/${name}"
      VERBATIM)
    list(APPEND outputs "${output}")
  endforeach()
  add_custom_target(${exe}_shaders DEPENDS ${outputs})
  add_dependencies(${exe} ${exe}_shaders)
  target_compile_definitions(${exe} PRIVATE SKYLOOM_TEST_SHADER_DIR="${output_dir}")
endfunction()

# skyloom_tests_by_suite(<folder>...): the folder's test program runs as one
# CTest test per GoogleTest suite instead of one per test. Each test process
# pays the sanitizers' start-up, the static registrations and the leak check
# at exit; where most tests are shorter than that, a suite per process halves
# the processor time. The tests of a suite then share their process, so they
# must leave no state behind (a run of the whole program shows it).
function(skyloom_tests_by_suite)
  foreach(folder IN LISTS ARGN)
    skyloom_library_name(${folder} lib)
    set_property(GLOBAL PROPERTY SKYLOOM_TESTS_BY_SUITE_${lib} TRUE)
  endforeach()
endfunction()

# skyloom_test_timeout(<folder> <seconds>): the time-out of each test of the
# folder's test program, where its tests start whole programs (default 120).
function(skyloom_test_timeout folder seconds)
  skyloom_library_name(${folder} lib)
  math(EXPR seconds "${seconds} * ${SKYLOOM_TEST_TIME_SCALE}")
  set_property(GLOBAL PROPERTY SKYLOOM_TEST_TIMEOUT_${lib} ${seconds})
endfunction()

# The named tests' <property> set to <value> (a suite's name where its tests
# run by suite). The tests are listed when ctest starts, so ctest reads the
# property from a file (<file_id>.cmake) after them; a name that is no test
# is ignored.
function(skyloom_listed_test_property file_id property value)
  set(file "${CMAKE_CURRENT_BINARY_DIR}/${file_id}.cmake")
  set(content "")
  foreach(test IN LISTS ARGN)
    string(APPEND content "set_tests_properties([==[${test}]==] PROPERTIES ${property} [==[${value}]==])\n")
  endforeach()
  file(WRITE "${file}" "${content}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${file}")
endfunction()

# skyloom_test_lock(<lock> <test>...): the named tests never run at the same
# time as another test holding the same lock (ctest's RESOURCE_LOCK), e.g.
# tests that need a fixed port. One call per lock.
function(skyloom_test_lock lock)
  string(MAKE_C_IDENTIFIER "${lock}" id)
  skyloom_listed_test_property(test_lock_${id} RESOURCE_LOCK "${lock}" ${ARGN})
endfunction()

# skyloom_test_own_timeout(<seconds> <test>...): the named tests' time-out,
# beyond their folder's (skyloom_test_timeout), for a test that does the work
# of many in one process. One call per time-out.
function(skyloom_test_own_timeout seconds)
  math(EXPR seconds "${seconds} * ${SKYLOOM_TEST_TIME_SCALE}")
  skyloom_listed_test_property(test_timeout_${seconds} TIMEOUT "${seconds}" ${ARGN})
endfunction()

# One CTest test per suite of <exe>, listed when ctest starts (as
# gtest_discover_tests does in its PRE_TEST mode) and again after each build
# and after a configure that changed their settings (their time-out).
function(skyloom_discover_test_suites exe folder)
  set(script "${PROJECT_SOURCE_DIR}/cmake/GTestSuites.cmake")
  set(ctest_file "${CMAKE_CURRENT_BINARY_DIR}/${exe}_suites.cmake")
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${exe}_suites_include.cmake")
  set(program "$<TARGET_FILE:${exe}>")
  math(EXPR timeout "600 * ${SKYLOOM_TEST_TIME_SCALE}")
  file(GENERATE OUTPUT "${include_file}" CONTENT
"if(EXISTS [==[${program}]==])
  if(NOT EXISTS [==[${ctest_file}]==] OR
     NOT [==[${ctest_file}]==] IS_NEWER_THAN [==[${program}]==] OR
     NOT [==[${ctest_file}]==] IS_NEWER_THAN [==[${script}]==] OR
     NOT [==[${ctest_file}]==] IS_NEWER_THAN [==[${include_file}]==])
    include([==[${script}]==])
    skyloom_write_suite_tests([==[${program}]==] [==[${CMAKE_CURRENT_BINARY_DIR}]==] [==[${folder}]==] ${timeout}
                              [==[${ctest_file}]==])
  endif()
  include([==[${ctest_file}]==])
else()
  add_test(${exe}_NOT_BUILT ${exe}_NOT_BUILT)
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()

# The shared-library names (SONAME) of an outside library target, from readelf.
function(skyloom_library_sonames library out)
  get_property(known GLOBAL PROPERTY SKYLOOM_SONAMES_${library} SET)
  if(known)
    get_property(sonames GLOBAL PROPERTY SKYLOOM_SONAMES_${library})
    set(${out} ${sonames} PARENT_SCOPE)
    return()
  endif()
  set(files "")
  set(sonames_nested "")
  if(TARGET ${library})
    get_target_property(type ${library} TYPE)
    get_target_property(imported ${library} IMPORTED)
    if(type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(items ${library} INTERFACE_LINK_LIBRARIES)
      foreach(item IN LISTS items)
        if(item MATCHES "^/.*\\.so")
          list(APPEND files ${item})
        elseif(TARGET ${item})
          skyloom_library_sonames(${item} nested)
          list(APPEND sonames_nested ${nested})
        endif()
      endforeach()
    elseif(imported)
      get_target_property(location ${library} IMPORTED_LOCATION)
      get_target_property(configurations ${library} IMPORTED_CONFIGURATIONS)
      if(location)
        list(APPEND files ${location})
      endif()
      foreach(configuration IN LISTS configurations)
        get_target_property(location ${library} IMPORTED_LOCATION_${configuration})
        if(location)
          list(APPEND files ${location})
        endif()
      endforeach()
    endif()
  elseif(library MATCHES "^/.*\\.so")
    list(APPEND files ${library})
  endif()
  set(sonames ${sonames_nested})
  foreach(file IN LISTS files)
    execute_process(COMMAND ${READELF} -d ${file} OUTPUT_VARIABLE dynamic ERROR_QUIET)
    if(dynamic MATCHES "Library soname: \\[([^]]+)\\]")
      list(APPEND sonames ${CMAKE_MATCH_1})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES sonames)
  set_property(GLOBAL PROPERTY SKYLOOM_SONAMES_${library} ${sonames})
  set(${out} ${sonames} PARENT_SCOPE)
endfunction()

# The CTest test layers.<program>: the test program of a folder needs (ELF
# NEEDED) no outside library that only folders beyond the folder's reach
# declare, nor those of skyloom_test_never_needs.
function(skyloom_check_outside_libraries exe folder)
  skyloom_library_name(${folder} lib)
  skyloom_folder_reach(${folder} reach)
  get_property(support_reach GLOBAL PROPERTY SKYLOOM_REACH_skyloom_test_support)
  set(usable "")
  foreach(item IN LISTS folder reach support_reach)
    skyloom_library_name(${item} item_lib)
    get_property(external GLOBAL PROPERTY SKYLOOM_EXTERNAL_${item_lib})
    list(APPEND usable ${external})
  endforeach()
  get_property(external GLOBAL PROPERTY SKYLOOM_EXTERNAL_skyloom_test_support)
  list(APPEND usable ${external})
  set(forbidden "")
  get_property(folders GLOBAL PROPERTY SKYLOOM_FOLDERS)
  foreach(other IN LISTS folders)
    skyloom_library_name(${other} other_lib)
    get_property(external GLOBAL PROPERTY SKYLOOM_EXTERNAL_${other_lib})
    list(APPEND forbidden ${external})
  endforeach()
  if(usable)
    list(REMOVE_ITEM forbidden ${usable})
  endif()
  get_property(never GLOBAL PROPERTY SKYLOOM_NEVER_NEEDS_${lib})
  list(APPEND forbidden ${never})
  list(REMOVE_DUPLICATES forbidden)
  set(arguments "")
  foreach(library IN LISTS forbidden)
    skyloom_library_sonames(${library} sonames)
    foreach(soname IN LISTS sonames)
      list(APPEND arguments "${library}=${soname}")
    endforeach()
  endforeach()
  if(NOT arguments)
    return() # every outside library is within the folder's reach
  endif()
  add_test(NAME layers.${exe}
    COMMAND ${SKYLOOM_PYTHON} ${SKYLOOM_LAYERS_SCRIPT} needed $<TARGET_FILE:${exe}> ${arguments})
  set_tests_properties(layers.${exe} PROPERTIES LABELS layers)
endfunction()
