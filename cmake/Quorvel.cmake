# Test registration helpers.
#
# quorvel_add_command_test(NAME <name> COMMAND <cmd...> [NETNS] [VETH] [MOUNT]
#                          [TIMEOUT <s>] [LABELS <l...>])
#   Registers a command as a CTest test. A test that opens a socket must say
#   NETNS: it then runs inside a private network namespace made by
#   tests/netns/netns-run (multicast routed over loopback). VETH adds a veth
#   pair for peers that ignore loopback; MOUNT adds a private mount namespace.
#
# quorvel_add_test(NAME <name> SOURCES <files...> [LIBS <libs...>] [ARGS <a...>]
#                  [NETNS] [VETH] [MOUNT] [TIMEOUT <s>] [LABELS <l...>])
#   Builds a GoogleTest binary and registers it the same way.
#
# A Windows build registers no tests of its own: the Linux build runs its
# binaries under Wine (tests/windows). It builds the binaries that
# tests/windows/suites.cmake names, and only those.
include(${CMAKE_CURRENT_LIST_DIR}/../tests/windows/suites.cmake)

function(quorvel_add_command_test)
  if(WIN32)
    return()
  endif()
  cmake_parse_arguments(T "NETNS;VETH;MOUNT" "NAME;TIMEOUT" "COMMAND;LABELS" ${ARGN})
  set(wrap)
  set(labels ${T_LABELS})
  if(T_NETNS OR T_VETH OR T_MOUNT)
    set(wrap ${PROJECT_SOURCE_DIR}/tests/netns/netns-run)
    if(T_VETH)
      list(APPEND wrap --veth)
    endif()
    if(T_MOUNT)
      list(APPEND wrap --mount)
    endif()
    list(APPEND wrap --)
    list(APPEND labels netns)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  add_test(NAME ${T_NAME} COMMAND ${wrap} ${T_COMMAND})
  set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${labels}"
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;AVAHI_COMPAT_NOWARN=1;QUORVEL_SOURCE_DIR=${PROJECT_SOURCE_DIR};QUORVEL_BINARY_DIR=${PROJECT_BINARY_DIR};QUORVEL_EXE=${PROJECT_BINARY_DIR}/quorvel;QUORVEL_SANITIZE=${QUORVEL_SANITIZE}")
endfunction()

function(quorvel_add_test)
  cmake_parse_arguments(T "NETNS;VETH;MOUNT" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS;ARGS" ${ARGN})
  set(exclude)
  if(T_NAME IN_LIST QUORVEL_WINDOWS_SUITES OR T_NAME IN_LIST QUORVEL_WINDOWS_HEAVY_SUITES)
    # Both builds list their binary, so the Wine run can compare the suites.
    set(set representative)
    if(T_NAME IN_LIST QUORVEL_WINDOWS_HEAVY_SUITES)
      set(set heavy)
    endif()
    set_property(GLOBAL APPEND PROPERTY QUORVEL_WINDOWS_SUITE_LINES "${T_NAME} ${set} $<TARGET_FILE:${T_NAME}>")
  elseif(WIN32)
    set(exclude EXCLUDE_FROM_ALL)
  endif()
  add_executable(${T_NAME} ${exclude} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  set(opts)
  foreach(o NETNS VETH MOUNT)
    if(T_${o})
      list(APPEND opts ${o})
    endif()
  endforeach()
  if(T_TIMEOUT)
    list(APPEND opts TIMEOUT ${T_TIMEOUT})
  endif()
  if(T_LABELS)
    list(APPEND opts LABELS ${T_LABELS})
  endif()
  quorvel_add_command_test(NAME ${T_NAME} COMMAND $<TARGET_FILE:${T_NAME}> ${T_ARGS} ${opts})
endfunction()

# quorvel_add_library(<name> FOLDERS <folders...> [DEPS <targets...>])
#   A static library of every .cpp in the current folder (files ending in _win.cpp
#   only on Windows, _posix.cpp only elsewhere). It is compiled against an
#   include root that holds only FOLDERS, the source folders it may use (its
#   own and the layers below it), so a layer that includes a higher one does
#   not build. Targets that are not layers (the program, tests, benchmarks)
#   see the whole source tree.
function(quorvel_add_library name)
  cmake_parse_arguments(L "" "" "DEPS;FOLDERS" ${ARGN})
  set(root ${PROJECT_BINARY_DIR}/layer-roots/${name})
  file(REMOVE_RECURSE ${root})
  file(MAKE_DIRECTORY ${root})
  foreach(folder ${L_FOLDERS})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${folder} ${root}/${folder} SYMBOLIC)
  endforeach()
  set(whole_tree "$<$<NOT:$<BOOL:$<TARGET_PROPERTY:QUORVEL_LAYER>>>:${PROJECT_SOURCE_DIR}/src>")
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  if(WIN32)
    list(FILTER sources EXCLUDE REGEX "_posix\\.cpp$")
  else()
    list(FILTER sources EXCLUDE REGEX "_win\\.cpp$")
  endif()
  if(sources)
    add_library(${name} STATIC ${sources})
    set_target_properties(${name} PROPERTIES QUORVEL_LAYER ON)
    target_include_directories(${name} PRIVATE ${root} INTERFACE ${whole_tree})
    target_link_libraries(${name} PUBLIC ${L_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${whole_tree})
    target_link_libraries(${name} INTERFACE ${L_DEPS})
  endif()
endfunction()
