# 32-bit ARM, hard float (Debian armhf: ARMv7 and later), with Debian's g++-arm-linux-gnueabihf;
# run under qemu-arm as the oldest such core, a Cortex-A7 (Raspberry Pi 2). ARMv6 (a Raspberry Pi
# 1 or Zero) is not Debian's armhf and is not covered.
set(CMAKE_SYSTEM_PROCESSOR arm)
set(TOLLVANE_TRIPLE arm-linux-gnueabihf)
set(TOLLVANE_SYSROOT_NAME armhf)
set(TOLLVANE_QEMU qemu-arm -cpu cortex-a7)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE armhf)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
