# What `cmake --install` puts where, and so what the packages hold. On Linux: the program, its
# manual page (doc/), the README, the copyright and the changelog (packaging/), in the usual
# places under the prefix. On Windows: the .exe, a README.txt written for Windows and the
# LICENSE.txt of the .exe (packaging/windows/), with CR LF line ends, side by side in one folder.
include(GNUInstallDirs)
if(WIN32)
  foreach(text README.txt LICENSE.txt)
    configure_file(packaging/windows/${text} ${text} @ONLY NEWLINE_STYLE CRLF)
    install(FILES ${PROJECT_BINARY_DIR}/${text} DESTINATION .)
  endforeach()
  install(TARGETS tollvane-upgrade RUNTIME DESTINATION .)
else()
  install(TARGETS tollvane-upgrade RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
  add_subdirectory(doc)
  add_subdirectory(packaging)
endif()
