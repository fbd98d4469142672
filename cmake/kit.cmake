# Helpers shared by every CMakeLists.txt of the kit.

# Where the build stages the device's files: the sandbox overlays
# ${KIT_STAGE}/usr on /usr. Programs and daemons stay in the build tree.
set(KIT_STAGE ${CMAKE_BINARY_DIR}/stage)
set(KIT_DEVROOT ${CMAKE_SOURCE_DIR}/sim/devroot)
# No path of the machine that built them in the device's programs, so two
# builds make the same bytes: they find the kit's libraries relative to
# themselves ($ORIGIN/../lib), source names in diagnostics are relative to
# the tree, and the build folder has a fixed name in the debug information
# (which the build id covers).
set(CMAKE_BUILD_RPATH_USE_ORIGIN ON)
add_compile_options(-fmacro-prefix-map=${CMAKE_SOURCE_DIR}/= -fdebug-prefix-map=${CMAKE_BINARY_DIR}=/build)
file(MAKE_DIRECTORY ${KIT_STAGE}/usr/data ${KIT_STAGE}/usr/icons ${KIT_STAGE}/usr/fs/fonts
     ${KIT_STAGE}/usr/share/render)

# The sanitizer flags of our targets (KIT_SANITIZE: thread, or any other
# true value for AddressSanitizer with UndefinedBehaviorSanitizer).
set(KIT_SANITIZE_FLAGS "")
if(KIT_SANITIZE STREQUAL "thread")
  set(KIT_SANITIZE_FLAGS -fsanitize=thread)
elseif(KIT_SANITIZE)
  set(KIT_SANITIZE_FLAGS -fsanitize=address,undefined)
endif()

# Prefix of the build's own generator commands (fonts, pictures, demo media):
# in a sanitizer build, leaks of the libraries they use at exit are no reason
# to fail the build.
set(KIT_TOOL_RUN "")
if(KIT_SANITIZE STREQUAL "thread")
  # As the tests run (scripts/tsan-run): without address-space randomisation.
  set(KIT_TOOL_RUN setarch ${CMAKE_SYSTEM_PROCESSOR} -R)
elseif(KIT_SANITIZE)
  set(KIT_TOOL_RUN ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0)
endif()

# $<LINK_LIBRARY:KIT_INTERPOSER,lib>: a library linked for the functions of
# the C library it stands in front of (a simulated driver's ioctl()), kept
# although the program calls nothing of its own.
set(CMAKE_LINK_LIBRARY_USING_KIT_INTERPOSER "LINKER:--push-state,--no-as-needed" "<LINK_ITEM>"
    "LINKER:--pop-state")
set(CMAKE_LINK_LIBRARY_USING_KIT_INTERPOSER_SUPPORTED TRUE)

# Prefix of every test command: in the ThreadSanitizer build, a report from
# any program the test starts (daemons of the sandbox, programs under test,
# helpers) fails the test, not only one from the test program itself.
set(KIT_TEST_RUN "")
if(KIT_SANITIZE STREQUAL "thread")
  set(KIT_TEST_RUN ${CMAKE_SOURCE_DIR}/scripts/tsan-run ${CMAKE_BINARY_DIR}/tsan)
endif()

# The tools the build itself runs (font, picture and demo-media generators,
# the flash set-up and the update signer) are programs of the build machine.
# A cross build imports them from a native build of the same sources
# (KIT_HOST_TOOLS: the file that build exports, kit-host-tools.cmake), so the
# data they make is the same for every target.
set(KIT_HOST_TOOL_NAMES fontgen icongen mediagen flashset updsign)
set(KIT_HOST_TOOLS "" CACHE FILEPATH "Export file of a native build's tools (cross builds)")
if(KIT_HOST_TOOLS)
  include(${KIT_HOST_TOOLS})
elseif(CMAKE_CROSSCOMPILING)
  message(FATAL_ERROR "a cross build needs KIT_HOST_TOOLS (see scripts/build.sh --target)")
endif()

# kit_host_tool(var name): ${var} runs the build machine's tool in a custom
# command, ${var}_DEPENDS makes the command depend on it.
function(kit_host_tool var name)
  if(TARGET host::${name})
    set(${var} $<TARGET_FILE:host::${name}> PARENT_SCOPE)
    set(${var}_DEPENDS $<TARGET_FILE:host::${name}> PARENT_SCOPE)
  else()
    set(${var} $<TARGET_FILE:${name}> PARENT_SCOPE)
    set(${var}_DEPENDS ${name} PARENT_SCOPE)
  endif()
endfunction()

# Called at the end of a native build's configuration: writes the export file
# a cross build imports.
function(kit_export_host_tools)
  set(tools "")
  foreach(t IN LISTS KIT_HOST_TOOL_NAMES)
    if(TARGET ${t})
      list(APPEND tools ${t})
    endif()
  endforeach()
  if(tools)
    export(TARGETS ${tools} NAMESPACE host:: FILE ${CMAKE_BINARY_DIR}/kit-host-tools.cmake)
  endif()
endfunction()

function(kit_add_dir dir)
  if(KIT_ONLY)
    list(FIND KIT_ONLY ${dir} found)
    if(found EQUAL -1)
      return()
    endif()
  endif()
  add_subdirectory(${dir})
endfunction()

# Compile options of our own targets: warnings are errors, no exceptions.
function(kit_target_options target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror
    $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions>)
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/include)
  if(KIT_SANITIZE)
    # GCC's flow analysis gives false maybe-uninitialized warnings under the
    # sanitizers' instrumentation.
    target_compile_options(${target} PRIVATE ${KIT_SANITIZE_FLAGS} -fno-omit-frame-pointer
      -Wno-maybe-uninitialized)
    target_link_options(${target} PRIVATE ${KIT_SANITIZE_FLAGS})
  endif()
  if(KIT_FUZZ)
    # Any undefined behaviour ends the run like a memory error does.
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link,address,undefined
      -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  endif()
endfunction()

# kit_library(name SOURCES...): a shared library lib<name>.so of ours.
function(kit_library name)
  add_library(${name} SHARED ${ARGN})
  kit_target_options(${name})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/include)
endfunction()

# kit_program(name SOURCES...): an executable of ours.
function(kit_program name)
  add_executable(${name} ${ARGN})
  kit_target_options(${name})
endfunction()

# kit_gtest(name SOURCES... [LIBS libs...] [SANDBOX] [NET] [FLASH] [TIMEOUT s]):
# a GoogleTest program registered with CTest. With SANDBOX the test runs in a
# fresh device sandbox of its own (sim/devroot) with the platform services up;
# NET adds a private network namespace with a dummy wlan0, FLASH a writable
# /sys/devices/virtual/mtd for simulated flash (platform/host/flash/flashsim.h).
function(kit_gtest name)
  cmake_parse_arguments(T "SANDBOX;NET;FLASH" "TIMEOUT" "LIBS" ${ARGN})
  add_executable(${name} ${T_UNPARSED_ARGUMENTS})
  kit_target_options(${name})
  target_compile_options(${name} PRIVATE -fexceptions)
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  if(T_SANDBOX)
    set(net "")
    if(T_NET)
      set(net --net)
    endif()
    if(T_FLASH)
      list(APPEND net --flash-sim)
    endif()
    add_test(NAME ${name} COMMAND ${KIT_TEST_RUN} ${KIT_DEVROOT} --build ${CMAKE_BINARY_DIR} ${net} -- $<TARGET_FILE:${name}>)
  else()
    add_test(NAME ${name} COMMAND ${KIT_TEST_RUN} $<TARGET_FILE:${name}>)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT})
endfunction()

# kit_sandbox_test(name [NET] COMMAND cmd args...): any command run in a fresh
# device sandbox (scripts, shell tests, the browser test).
function(kit_sandbox_test name)
  cmake_parse_arguments(T "NET" "TIMEOUT" "COMMAND" ${ARGN})
  set(net "")
  if(T_NET)
    set(net --net)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  add_test(NAME ${name} COMMAND ${KIT_TEST_RUN} ${KIT_DEVROOT} --build ${CMAKE_BINARY_DIR} ${net} -- ${T_COMMAND})
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT})
endfunction()

# kit_stage(FILES... DEST usr/...): copy device data files into the staging tree.
function(kit_stage)
  cmake_parse_arguments(S "" "DEST" "FILES" ${ARGN})
  file(MAKE_DIRECTORY ${KIT_STAGE}/${S_DEST})
  foreach(f IN LISTS S_FILES)
    configure_file(${f} ${KIT_STAGE}/${S_DEST}/ COPYONLY)
  endforeach()
endfunction()

# kit_bench(name SOURCES... [LIBS libs...]): a Google Benchmark program in
# build/bin. Benchmarks are never registered as tests; run them by hand.
function(kit_bench name)
  cmake_parse_arguments(B "" "" "LIBS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${B_UNPARSED_ARGUMENTS})
  kit_target_options(${name})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark Threads::Threads)
endfunction()
