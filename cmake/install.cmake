# What `cmake --install` puts under the prefix; scripts/package.sh makes the
# Debian package of the same files.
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
