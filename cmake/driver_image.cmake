# quarn.sys: the driver as a native image without any C or C++ runtime, and the checks that it is one.

quarn_sources(sources kernel/x86)
add_library(quarn MODULE ${sources})
set_target_properties(quarn PROPERTIES PREFIX "" SUFFIX .sys
                                       LIBRARY_OUTPUT_DIRECTORY ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
target_link_libraries(quarn PRIVATE kernel_code quarn_driver ntoskrnl hal usbd gcc)
quarn_whole_program(quarn)

if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(entry _DriverEntry@8)
else()
    set(entry DriverEntry)
endif()
target_link_options(quarn PRIVATE -nostdlib
                    LINKER:--subsystem,native,--entry,${entry},--image-base,0x10000,--wdmdriver,--dynamicbase,--nxcompat
                    LINKER:--exclude-all-symbols,--disable-auto-import,--disable-runtime-pseudo-reloc,--no-insert-timestamp)

add_test(NAME driver/image COMMAND ${PROJECT_SOURCE_DIR}/scripts/check-driver-image ${CMAKE_OBJDUMP} $<TARGET_FILE:quarn>)
