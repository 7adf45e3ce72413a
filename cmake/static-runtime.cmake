# Links the program with its C and C++ runtime inside it: it runs on any x86-64 Linux whatever
# libstdc++ the machine has, and starts without the dynamic loader's work, most of its start-up.
# A static PIE where the tool chain makes one, so that it still loads at a random address.
if(WIN32)
  return() # the MinGW-w64 toolchain file links statically already
endif()
if(TOLLVANE_SANITIZE OR TOLLVANE_FUZZ)
  message(FATAL_ERROR "TOLLVANE_STATIC does not go with the sanitizers")
endif()

include(CheckLinkerFlag)
set(CMAKE_REQUIRED_FLAGS -fPIE)
check_linker_flag(CXX -static-pie TOLLVANE_HAVE_STATIC_PIE)
unset(CMAKE_REQUIRED_FLAGS)
if(TOLLVANE_HAVE_STATIC_PIE)
  set_target_properties(tollvane_core PROPERTIES POSITION_INDEPENDENT_CODE ON)
  target_compile_options(tollvane-upgrade PRIVATE -fPIE)
  target_link_options(tollvane-upgrade PRIVATE -static-pie)
else()
  target_link_options(tollvane-upgrade PRIVATE -static)
endif()
