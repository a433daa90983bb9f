# A target holds the sources of one folder, so the folder listing is the source list.

function(quarn_sources out folder)
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp)
    set(${out} ${sources} PARENT_SCOPE)
endfunction()

# quarn_layer(NAME FOLDER [EXCEPT SUBFOLDER]): one layer of the driver. Layers are object libraries because a lower
# layer may declare a function that a higher one defines.
function(quarn_layer name folder)
    cmake_parse_arguments(PARSE_ARGV 2 layer "" EXCEPT "")
    quarn_sources(sources ${folder})
    if(layer_EXCEPT)
        list(FILTER sources EXCLUDE REGEX /${folder}/${layer_EXCEPT}/)
    endif()
    add_library(${name} OBJECT ${sources})
    target_link_libraries(${name} PRIVATE kernel_code)
endfunction()

# quarn_bundle(NAME LAYER...): linking NAME links every object of the layers.
function(quarn_bundle name)
    add_library(${name} INTERFACE)
    foreach(layer IN LISTS ARGN)
        target_link_libraries(${name} INTERFACE $<TARGET_OBJECTS:${layer}> ${layer})
    endforeach()
endfunction()

# quarn_tests(FOLDER LIBRARY...): the GoogleTest sources directly in tests/FOLDER, as the program test_FOLDER.
function(quarn_tests folder)
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp)
    if(NOT sources)
        return()
    endif()
    string(REPLACE "/" "_" name test_${folder})
    add_executable(${name} ${sources})
    target_compile_options(${name} PRIVATE -O1)
    target_link_libraries(${name} PRIVATE ${ARGN} GTest::gmock GTest::gtest_main)
    gtest_discover_tests(${name} TEST_PREFIX ${folder}/ DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES)
endfunction()

# quarn_whole_program(TARGET...): each TARGET is optimised as one program when it is linked, where the build allows.
function(quarn_whole_program)
    if(QUARN_WHOLE_PROGRAM)
        foreach(target IN LISTS ARGN)
            set_target_properties(${target} PROPERTIES QUARN_WHOLE_PROGRAM ON)
            target_link_options(${target} PRIVATE -flto=${QUARN_LINK_JOBS})
        endforeach()
    endif()
endfunction()

# quarn_program(NAME SOURCE...) and quarn_library(NAME SOURCE...): NAME.exe and NAME.dll, with the C++ library inside.
function(quarn_program name)
    add_executable(${name} WIN32 ${ARGN})
    target_link_options(${name} PRIVATE -static -s)
endfunction()

function(quarn_library name)
    add_library(${name} SHARED ${ARGN})
    set_target_properties(${name} PROPERTIES PREFIX "")
    target_link_options(${name} PRIVATE -static -s)
endfunction()
