# What the Linux cross toolchain files share: Debian's cross compiler for TOLLVANE_TRIPLE, whose
# C library lives in /usr/TRIPLE; the tests' own libraries for the target (libvterm) in
# build/sysroot-TOLLVANE_SYSROOT_NAME, which scripts/install-test-packages.sh fills; and qemu-user
# to run what is built, tests included. The programs the tests start go through the tests'
# launcher seam (tests/support/program.h), never through binfmt_misc.
#
# The including file sets CMAKE_SYSTEM_PROCESSOR, TOLLVANE_TRIPLE, TOLLVANE_SYSROOT_NAME,
# TOLLVANE_QEMU (its words) and CPACK_DEBIAN_PACKAGE_ARCHITECTURE (dpkg's name, which CPack would
# otherwise take from the build machine).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${TOLLVANE_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${TOLLVANE_TRIPLE}-g++)

set(TOLLVANE_TARGET_LIBC /usr/${TOLLVANE_TRIPLE})
get_filename_component(TOLLVANE_TARGET_SYSROOT
                       ${CMAKE_CURRENT_LIST_DIR}/../build/sysroot-${TOLLVANE_SYSROOT_NAME} ABSOLUTE)
set(CMAKE_FIND_ROOT_PATH ${TOLLVANE_TARGET_LIBC} ${TOLLVANE_TARGET_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config finds the target's .pc files alone, and names their paths inside the sysroot.
set(ENV{PKG_CONFIG_SYSROOT_DIR} ${TOLLVANE_TARGET_SYSROOT})
set(ENV{PKG_CONFIG_LIBDIR} ${TOLLVANE_TARGET_SYSROOT}/usr/lib/${TOLLVANE_TRIPLE}/pkgconfig)

# By its full path, which the tests' posix_spawn() needs. -L: the target's dynamic loader and C
# and C++ runtime; the tests' own libraries are found by the run path CMake gives the test
# programs in the build tree.
list(POP_FRONT TOLLVANE_QEMU qemu)
find_program(TOLLVANE_QEMU_PROGRAM ${qemu} REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR
    ${TOLLVANE_QEMU_PROGRAM} ${TOLLVANE_QEMU} -L ${TOLLVANE_TARGET_LIBC})

# GCC 12 warns falsely of overlapping copies inside std::string at -O3 (GCC bug 105329), as in
# cmake/mingw-w64.cmake.
set(CMAKE_CXX_FLAGS_INIT "-Wno-restrict")
