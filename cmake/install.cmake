# What `cmake --install` puts where, and so what the packages hold. On Linux: the program, its
# manual page (doc/), the README, the copyright and the changelog (packaging/), in the usual
# places under the prefix. On Windows: the .exe
# and the README as README.txt with CR LF line ends, side by side in one folder.
include(GNUInstallDirs)
if(WIN32)
  configure_file(README.md README.txt @ONLY NEWLINE_STYLE CRLF)
  install(TARGETS tollvane-upgrade RUNTIME DESTINATION .)
  install(FILES ${PROJECT_BINARY_DIR}/README.txt DESTINATION .)
else()
  install(TARGETS tollvane-upgrade RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
  add_subdirectory(doc)
  add_subdirectory(packaging)
endif()
