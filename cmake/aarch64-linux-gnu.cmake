# 64-bit ARM (Debian arm64), with Debian's g++-aarch64-linux-gnu; run under qemu-aarch64.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(TOLLVANE_TRIPLE aarch64-linux-gnu)
set(TOLLVANE_SYSROOT_NAME aarch64)
set(TOLLVANE_QEMU qemu-aarch64)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
