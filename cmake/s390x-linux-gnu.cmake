# 64-bit IBM Z (Debian s390x), with Debian's g++-s390x-linux-gnu; run under qemu-s390x. The one
# big-endian target: a test target only, with no package.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(TOLLVANE_TRIPLE s390x-linux-gnu)
set(TOLLVANE_SYSROOT_NAME s390x)
set(TOLLVANE_QEMU qemu-s390x)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
