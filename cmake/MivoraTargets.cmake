# Shared building blocks for the project's targets: two sets of Qt modules (without and
# with Qt Widgets), a precompiled header for each, and a one-line way to add a QtTest.

# What logic may use: everything but Qt Widgets. Logic libraries link only this, so a
# controller that reaches for a widget does not compile.
add_library(mivora_qt_logic INTERFACE)
target_link_libraries(mivora_qt_logic INTERFACE
  Qt6::Core Qt6::Gui Qt6::Network Qt6::Svg Qt6::WebSockets Qt6::HttpServer
  Qt6::Concurrent Qt6::DBus QCoro6::Core QCoro6::Network)
target_include_directories(mivora_qt_logic INTERFACE "${CMAKE_SOURCE_DIR}")

# What screens and widgets use on top.
add_library(mivora_qt INTERFACE)
target_link_libraries(mivora_qt INTERFACE
  mivora_qt_logic Qt6::Widgets Qt6::SvgWidgets)

set(MIVORA_PCH_LOGIC_HEADERS
  <QtCore/QtCore> <QtGui/QtGui> <QtNetwork/QtNetwork>
  <QCoro/QCoroTask> <QCoro/QCoroTimer> <QCoro/QCoroNetworkReply> <QCoro/QCoroSignal>)
set(MIVORA_PCH_HEADERS ${MIVORA_PCH_LOGIC_HEADERS} <QtWidgets/QtWidgets>)

# Qt Test without the two folders it defines for QFINDTESTDATA, which no test uses: they are
# absolute paths of this clone, and a definition that differs between clones gives every test
# (and the tests' precompiled header) a new compiler-cache key in each fresh clone.
add_library(mivora_qt_test INTERFACE)
target_link_libraries(mivora_qt_test INTERFACE $<LINK_ONLY:Qt6::Test>)
target_include_directories(mivora_qt_test SYSTEM INTERFACE
  $<TARGET_PROPERTY:Qt6::Test,INTERFACE_INCLUDE_DIRECTORIES>)
target_compile_definitions(mivora_qt_test INTERFACE QT_TESTLIB_LIB)

# Every target reuses one of two precompiled headers: the logic one holds no Qt Widgets
# header, so that logic cannot use one by accident either. (The tests have their own, made
# in tests/.)
add_library(mivora_pch_logic STATIC "${CMAKE_SOURCE_DIR}/cmake/pch.cpp")
target_link_libraries(mivora_pch_logic PUBLIC mivora_qt_logic)
target_precompile_headers(mivora_pch_logic PUBLIC ${MIVORA_PCH_LOGIC_HEADERS})

add_library(mivora_pch STATIC "${CMAKE_SOURCE_DIR}/cmake/pch.cpp")
target_link_libraries(mivora_pch PUBLIC mivora_qt)
target_precompile_headers(mivora_pch PUBLIC ${MIVORA_PCH_HEADERS})

# mivora_library(name [WIDGETS] SOURCES ... LIBS ...) builds a static library of the
# listed sources, with Qt Widgets only when WIDGETS is given.
function(mivora_library name)
  cmake_parse_arguments(L "WIDGETS" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${L_SOURCES})
  if(L_WIDGETS)
    target_link_libraries(${name} PUBLIC mivora_qt ${L_LIBS})
    target_precompile_headers(${name} REUSE_FROM mivora_pch)
  else()
    target_link_libraries(${name} PUBLIC mivora_qt_logic ${L_LIBS})
    target_precompile_headers(${name} REUSE_FROM mivora_pch_logic)
  endif()
endfunction()

# mivora_layer(name [WIDGETS] DIRS folder... EXCLUDE regex... LIBS ...) builds a static
# library of every source under the folders.
function(mivora_layer name)
  cmake_parse_arguments(L "WIDGETS" "" "DIRS;LIBS;EXCLUDE" ${ARGN})
  set(sources)
  foreach(dir IN LISTS L_DIRS)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS "${dir}/*.cpp" "${dir}/*.h")
    list(APPEND sources ${found})
  endforeach()
  foreach(pattern IN LISTS L_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${pattern}")
  endforeach()
  set(widgets)
  if(L_WIDGETS)
    set(widgets WIDGETS)
  endif()
  mivora_library(${name} ${widgets} SOURCES ${sources} LIBS ${L_LIBS})
endfunction()

# A shipped library carries no debug information: loading 100+ MB of it slowed every start.
# What the linker saw (symbols, line tables and the skeleton of the split debug information:
# all a crash report's stack needs) goes to <library>.debug beside the library, linked by
# name; a debugger started in the build folder finds the rest in the .dwo files. (Packing
# those into a .dwp took minutes with llvm-dwp, and binutils' dwp crashed on them.)
function(mivora_split_debug_info target)
  if(CMAKE_BUILD_TYPE MATCHES "Deb" AND CMAKE_OBJCOPY)
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND "${CMAKE_OBJCOPY}" --only-keep-debug "$<TARGET_FILE:${target}>" "$<TARGET_FILE:${target}>.debug"
      COMMAND "${CMAKE_OBJCOPY}" --strip-debug "--add-gnu-debuglink=$<TARGET_FILE:${target}>.debug"
              "$<TARGET_FILE:${target}>"
      WORKING_DIRECTORY "$<TARGET_FILE_DIR:${target}>"
      COMMENT "Splitting the debug information out of $<TARGET_FILE_NAME:${target}>"
      VERBATIM)
  endif()
endfunction()

# mivora_side_module(name ENTRY entry ARCHIVES library... LIBS library...) builds
# data/libmivora_<name>.so, a part of the program that the shipped application module loads
# after its first frame (see platform/system/side_module.h), from module_entry.cpp beside
# the caller, and mivora_<name>_linked from linked_entry.cpp for programs built in one piece
# (tests, tools), which link the part in instead. The module takes the platform layer it
# shares with the application module from that library, which exports it: ENTRY and
# ARCHIVES, the part's own static libraries, are linked as files, without the platform layer
# they name for programs built in one piece (the linker would otherwise copy that layer in a
# second time), and -z defs proves that nothing else is missing; LIBS are what they need.
function(mivora_side_module name)
  cmake_parse_arguments(M "" "ENTRY" "ARCHIVES;LIBS" ${ARGN})
  add_library(${name} SHARED module_entry.cpp)
  foreach(library IN ITEMS ${M_ENTRY} ${M_ARCHIVES})
    target_link_libraries(${name} PRIVATE "$<TARGET_FILE:${library}>")
    add_dependencies(${name} ${library})
  endforeach()
  target_link_libraries(${name} PRIVATE app ${M_LIBS} mivora_qt_logic)
  set_target_properties(${name} PROPERTIES
    OUTPUT_NAME mivora_${name}
    LIBRARY_OUTPUT_DIRECTORY "${MIVORA_DATA_DIR}"
    BUILD_RPATH "\$ORIGIN"
    DISABLE_PRECOMPILE_HEADERS ON
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_link_options(${name} PRIVATE "LINKER:--exclude-libs,ALL" "LINKER:-z,defs")
  mivora_split_debug_info(${name})

  add_library(mivora_${name}_linked OBJECT linked_entry.cpp)
  target_link_libraries(mivora_${name}_linked PUBLIC ${M_ENTRY})
  set_target_properties(mivora_${name}_linked PROPERTIES DISABLE_PRECOMPILE_HEADERS ON)
endfunction()

# Tests keep what they save (the language choice, remembered sessions) out of the user's
# own settings and data folders, each test in its own: ctest runs them side by side, and a
# test that saves Georgian must not switch the language of another starting at that moment.
function(mivora_test_home_env out name)
  set(${out} "XDG_CONFIG_HOME=${CMAKE_BINARY_DIR}/test-home/${name}/config;XDG_DATA_HOME=${CMAKE_BINARY_DIR}/test-home/${name}/data"
      PARENT_SCOPE)
endfunction()

# Test programs are never shipped: their own units build with line tables only and light
# optimisation, which halves their compile time (13 s -> 7 s for a screen's test); the code
# under test is the libraries', built as they ship. The tests' precompiled header is made
# with the same options.
set(MIVORA_TEST_COMPILE_OPTIONS)
if(CMAKE_BUILD_TYPE STREQUAL "RelWithDebInfo")
  set(MIVORA_TEST_COMPILE_OPTIONS -O1 -g1)
endif()

# mivora_add_qtest(name LABEL label SOURCES ... LIBS ...) registers an offscreen QtTest with ctest.
# Tests link the document database's wire and the room's media in; WITHOUT_RTC_MEDIA leaves
# the media out, as the shipped application module is before it finds the media's module.
# A test's time limit in this build: code built unoptimised with the sanitizers runs several
# times slower (the video codec's test takes 100 s of its 120 there, the start-up bench's
# quick run 240 s), so its tests get time to match.
function(mivora_test_timeout out seconds)
  if(CMAKE_CXX_FLAGS MATCHES "-fsanitize=")
    math(EXPR seconds "${seconds} * 3")
  endif()
  set(${out} ${seconds} PARENT_SCOPE)
endfunction()

function(mivora_add_qtest name)
  cmake_parse_arguments(T "WITHOUT_RTC_MEDIA" "TIMEOUT" "LABEL;SOURCES;LIBS;ENV" ${ARGN})
  # Test folders are included into tests/ rather than added, so sources are relative to
  # the folder that lists them.
  list(TRANSFORM T_SOURCES PREPEND "${CMAKE_CURRENT_LIST_DIR}/" REGEX "^[^/]")
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE mivora_qt mivora_qt_test mivora_test_fonts ${T_LIBS} mivora_documents_wire_linked)
  if(NOT T_WITHOUT_RTC_MEDIA)
    target_link_libraries(${name} PRIVATE mivora_rtc_media_linked)
  endif()
  target_compile_options(${name} PRIVATE ${MIVORA_TEST_COMPILE_OPTIONS})
  target_precompile_headers(${name} REUSE_FROM mivora_test_pch)
  # A test that includes its own .moc leaves the generated moc unit empty; loading the
  # 400 MB precompiled header for it cost about 3 s of every test's build.
  set_source_files_properties("${CMAKE_CURRENT_BINARY_DIR}/${name}_autogen/mocs_compilation.cpp"
    PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
  add_test(NAME ${name} COMMAND ${name})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  mivora_test_timeout(T_TIMEOUT ${T_TIMEOUT})
  mivora_test_home_env(home ${name})
  set_tests_properties(${name} PROPERTIES LABELS "${T_LABEL}" TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_LOGGING_RULES=qt.qpa.*=false;${home};${T_ENV}")
  add_dependencies(${name} mivora_assets)
endfunction()
