# The hardening of the builds an operator gets (presets release and package, and the Windows
# ones): bounds-checked C library calls where the compiler knows an object's size, a canary in
# every function with an array or an address-taken local, and, on Linux, a probe of every page
# a large stack frame spans, then relocations resolved at start-up and made read-only (full
# RELRO). scripts/check-packages.sh checks the .deb's program for each of these.
#
# _FORTIFY_SOURCE needs optimisation: the presets that set TOLLVANE_HARDEN are release builds.
# The sanitizers check the same things their own way, and do not mix with these.
if(TOLLVANE_SANITIZE OR TOLLVANE_FUZZ)
  message(FATAL_ERROR "TOLLVANE_HARDEN does not go with the sanitizers")
endif()
# It is undefined first so that a compiler that defines a level of its own does not warn.
set(TOLLVANE_HARDENING -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=3 -fstack-protector-strong)
if(WIN32)
  # MinGW-w64's checked functions and stack canary live in GCC's libssp. Windows probes large
  # stack frames itself (___chkstk), and GCC 12 has no -fstack-clash-protection for it (an
  # internal compiler error); PE files have no RELRO nor lazy binding. The loader's own
  # protections, address randomisation (64-bit) and no-execute data, are asked for by name.
  add_compile_options(${TOLLVANE_HARDENING})
  add_link_options(LINKER:--dynamicbase LINKER:--high-entropy-va LINKER:--nxcompat)
  link_libraries(ssp)
else()
  add_compile_options(${TOLLVANE_HARDENING} -fstack-clash-protection)
  add_link_options(LINKER:-z,relro LINKER:-z,now)
endif()
