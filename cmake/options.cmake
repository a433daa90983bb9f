# Compiler settings shared by every build.

option(QUARN_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(QUARN_FUZZ "Build the targets of tests/fuzz for libFuzzer; needs Clang" OFF)

set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)

find_program(CCACHE ccache)
if(CCACHE)
    set(CMAKE_CXX_COMPILER_LAUNCHER env CCACHE_BASEDIR=${PROJECT_SOURCE_DIR} CCACHE_NOHASHDIR=1 ${CCACHE})
endif()

add_compile_options(-Wall -Wextra -Wshadow -Wno-missing-field-initializers -Werror)
include_directories(${PROJECT_SOURCE_DIR}/src)

if(QUARN_SANITIZE)
    set(sanitizers -fsanitize=address,undefined -fno-sanitize-recover=all)
    add_compile_options(-O1 -g1 -fno-omit-frame-pointer ${sanitizers})
    add_compile_definitions(_GLIBCXX_ASSERTIONS)
    add_link_options(${sanitizers})
else()
    add_compile_options(-O2)
endif()

# GCC's generic tuning clears a record of 96 bytes or more, a core message among them, with rep stos, which AMD
# processors are slow to start: a 152-byte message took 14.6 ns so and takes 5.9 ns by stores, and the hardware layer
# posts one with every block. Clears of up to 256 bytes are stores in a loop, vector stores where the code may use
# them; the longer ones are left as the tuning has them.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    if(CMAKE_SIZEOF_VOID_P EQUAL 8)
        add_compile_options(-mmemset-strategy=vector_loop:256:noalign,rep_8byte:8192:noalign,libcall:-1:noalign)
    else()
        add_compile_options(-mmemset-strategy=unrolled_loop:256:noalign,rep_4byte:8192:noalign,libcall:-1:noalign)
    endif()
endif()

# An optimised native build keeps each unit's intermediate code beside its machine code, so that the programs that run
# a call (the simulator and the benchmarks, quarn_whole_program) are optimised as one program when they are linked,
# while the tests link the machine code as it is. A block's work passes through many small units: the controller's
# tick, the dispatch of the messages that every block brings, the framers and the rings. Inlined across units it takes
# a tenth fewer instructions and a quarter to two fifths fewer instruction-cache misses. The Windows images are not
# built so: MinGW's linker crashes when its plugin reads the intermediate code, and without the plugin the 32-bit
# core came out unable to hold a V.34 call.
if(NOT QUARN_SANITIZE AND NOT QUARN_FUZZ AND NOT WIN32 AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    set(QUARN_WHOLE_PROGRAM ON)
    set(QUARN_LINK_JOBS auto CACHE STRING "The jobs of the optimisation at link time of each whole program")
    add_compile_options(-flto -ffat-lto-objects)
    # Only the whole programs are optimised at link time; the rest would take as long again for nothing.
    add_link_options("$<$<NOT:$<BOOL:$<TARGET_PROPERTY:QUARN_WHOLE_PROGRAM>>>:-fno-lto>")
endif()

if(QUARN_FUZZ)
    # GCC is the compiler whose warnings count.
    add_compile_options(-w)
endif()

# Code that runs in the kernel, whether Windows' or the simulated one. Signal arithmetic wraps by contract.
add_library(kernel_code INTERFACE)
target_compile_options(kernel_code INTERFACE -fwrapv -fno-exceptions -fno-rtti -fno-threadsafe-statics)
if(NOT QUARN_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(kernel_code INTERFACE -fvect-cost-model=dynamic)
endif()
if(QUARN_FUZZ)
    target_compile_options(kernel_code INTERFACE -O2 -fsanitize=fuzzer-no-link -fconstexpr-steps=100000000)
endif()
if(WIN32)
    # A kernel stack holds 12 kB.
    target_compile_options(kernel_code INTERFACE -Wframe-larger-than=2048 -Wvla -fno-stack-protector)
    if(CMAKE_SIZEOF_VOID_P EQUAL 4)
        # 32-bit Windows does not save the vector registers for a driver.
        target_compile_options(kernel_code INTERFACE -mno-sse -mno-mmx)
    endif()
endif()

# Where <ntddk.h> and its companions come from.
add_library(kernel_headers INTERFACE)
# CONTAINING_RECORD is used on records that have private members, though never virtual bases.
target_compile_options(kernel_headers INTERFACE -Wno-invalid-offsetof)
if(WIN32)
    find_path(QUARN_DDK_INCLUDE ntddk.h PATHS ${CMAKE_CXX_IMPLICIT_INCLUDE_DIRECTORIES} PATH_SUFFIXES ddk REQUIRED)
    target_include_directories(kernel_headers SYSTEM INTERFACE ${QUARN_DDK_INCLUDE})
    # The last two keep wdm.h from defining again what the compiler's own header has.
    target_compile_definitions(kernel_headers INTERFACE NOMINMAX __INTRINSIC_DEFINED_InterlockedBitTestAndSet
                                                        __INTRINSIC_DEFINED_InterlockedBitTestAndReset)
    # The processor block is read at small offsets from a segment register, which GCC takes for null pointers.
    target_compile_options(kernel_headers INTERFACE --param=min-pagesize=0)
else()
    target_include_directories(kernel_headers INTERFACE ${PROJECT_SOURCE_DIR}/sim/kernel/include)
endif()
