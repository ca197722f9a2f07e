# vextil_layer(NAME [DIR dir] [DEPS ...] [EXCLUDE file ...])
# One static library per layer from every source in its folder, so new files
# need no edit here. A folder without sources yet becomes an interface target.
function(vextil_layer name)
  cmake_parse_arguments(L "" "DIR" "DEPS;EXCLUDE" ${ARGN})
  if(NOT L_DIR)
    set(L_DIR src/${name})
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${L_DIR}/*.cpp)
  file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${L_DIR}/*.h)
  foreach(ex ${L_EXCLUDE})
    list(REMOVE_ITEM sources ${CMAKE_SOURCE_DIR}/${L_DIR}/${ex})
  endforeach()
  set(target vextil_${name})
  if(sources)
    add_library(${target} STATIC ${sources} ${headers})
    target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${target} PUBLIC ${L_DEPS})
    set_target_properties(${target} PROPERTIES AUTOMOC ON POSITION_INDEPENDENT_CODE ON)
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${target} INTERFACE ${L_DEPS})
  endif()
endfunction()

# vextil_tests(NAME DIR dir DEPS ...): one GoogleTest binary from a test folder.
function(vextil_tests name)
  cmake_parse_arguments(T "" "DIR" "DEPS;LABELS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${T_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${T_DEPS} GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_compile_definitions(${name} PRIVATE
    VEXTIL_SOURCE_DIR="${CMAKE_SOURCE_DIR}" VEXTIL_TESTING=1)
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    # One variable per property: a list inside PROPERTIES would be split apart.
    PROPERTIES ENVIRONMENT "VEXTIL_TESTING=1"
               ENVIRONMENT_MODIFICATION "QT_QPA_PLATFORM=set:offscreen")
endfunction()
