# Cross build for 32-bit big-endian PowerPC with Debian's toolchain
# (g++-powerpc-linux-gnu).  ODS_CROSS_SYSROOT names the folder that holds
# the libraries built for the target (scripts/cross-ppc.sh makes it);
# ODS_CROSS_EMULATOR the program that runs a target binary here (qemu).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR powerpc)
set(CMAKE_C_COMPILER powerpc-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER powerpc-linux-gnu-g++)

set(CMAKE_FIND_ROOT_PATH "${ODS_CROSS_SYSROOT}" /usr/powerpc-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_PREFIX_PATH "${ODS_CROSS_SYSROOT}")

# pkg-config reads the target's .pc files only
set(ENV{PKG_CONFIG_LIBDIR} "${ODS_CROSS_SYSROOT}/lib/pkgconfig:${ODS_CROSS_SYSROOT}/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

if(ODS_CROSS_EMULATOR)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${ODS_CROSS_EMULATOR}")
endif()
# the values are read again in try_compile projects
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ODS_CROSS_SYSROOT ODS_CROSS_EMULATOR)
