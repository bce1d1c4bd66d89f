# Cross build for Linux on another processor with Debian's cross compilers,
# linked statically so that qemu-user runs the programs without the target's
# libraries. Set by the cross presets:
#   LNMAP_CROSS_TRIPLE     e.g. aarch64-linux-gnu (compiler prefix and sysroot)
#   LNMAP_CROSS_PROCESSOR  e.g. aarch64
#   LNMAP_CROSS_EMULATOR   e.g. qemu-aarch64; empty where the machine runs it
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES LNMAP_CROSS_TRIPLE LNMAP_CROSS_PROCESSOR LNMAP_CROSS_EMULATOR)
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${LNMAP_CROSS_PROCESSOR})
set(CMAKE_C_COMPILER ${LNMAP_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${LNMAP_CROSS_TRIPLE}-g++)
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
if(LNMAP_CROSS_EMULATOR)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${LNMAP_CROSS_EMULATOR})
endif()
set(CMAKE_FIND_ROOT_PATH /usr/${LNMAP_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
