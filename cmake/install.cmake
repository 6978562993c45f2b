# What `cmake --install` puts under the prefix, and the Debian package made
# of the same files (`cpack -G DEB` in a build tree).
include(GNUInstallDirs)

install(TARGETS orvek orvek-instrument RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The pages carry the project's version.
foreach(page orvek.1 orvek-instrument.1)
  configure_file(man/${page}.in man/${page} @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/man/${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
install(FILES completion/orvek.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME orvek)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvek)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "program-memory librarian for the ORVEK synthesizer")
set(CPACK_PACKAGE_DESCRIPTION "Receives the ORVEK synthesizer's whole program memory over MIDI System
Exclusive, keeps it as bank files and .syx files, reports every program's
parameters and sends banks back, from a full-screen menu or the command line.
Includes orvek-instrument, a simulated instrument on a MIDI port.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "ORVEK Program Manager developers <orvek@localhost>")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends comes from the libraries the programs load, and from nothing else.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
