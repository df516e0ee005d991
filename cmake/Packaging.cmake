# The Debian package (cpack -G DEB in the build folder): everything `cmake --install` puts in
# place — the host program with its menu entry and icon, the module, the suite libraries and
# qyappserver — under /usr.
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "qyarcls")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "qyARCLS")
set(CPACK_PACKAGE_CONTACT "qyARCLS maintainers <maintainers@qyarcls.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Asset reclassification module with its host program and application server")
set(CPACK_PACKAGE_DESCRIPTION "qyhost, the desktop host program; libqyARCLS, the asset reclassification module it loads; the suite libraries; and qyappserver, the application server's command line.")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "misc")
# Library dependencies from the binaries themselves; the pieces loaded at run time by name
# (the SQLite driver, the icon theme, the Chinese font, Qt's Chinese texts) are named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6sql6-sqlite, libqt6charts6, tango-icon-theme, fonts-wqy-microhei, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "libqt6sql6-psql")
include(GNUInstallDirs)
# The suite's own libraries are found by dpkg-shlibdeps where they are installed.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "${CMAKE_BINARY_DIR}/bin")
include(CPack)
