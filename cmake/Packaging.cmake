# The Debian package, built by CPack from the install rules: `cpack -G DEB` in a tree configured
# with CMAKE_INSTALL_PREFIX=/usr (scripts/package does both). dpkg-shlibdeps works out the
# library dependencies from the binaries, so Depends follows whatever the build links; libcrypto,
# which the programs load only when the keystream needs OpenSSL, is named by hand.
set(CPACK_PACKAGE_NAME morvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Morvane developers")
set(CPACK_PACKAGE_CONTACT "Morvane developers <morvane@example.org>")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://morvane.example.org/")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "password generator for the desktop and the command line")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Morvane developers <morvane@example.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt's Wayland plugin, so the window runs natively in a Wayland session rather than through
# XWayland.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS qt6-wayland)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libssl3")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Morvane makes lists of random passwords from the kernel's secure random
source. Choose the character classes a password may hold (upper-case and
lower-case letters, digits, special characters), a length and a count, or
give a mask such as LLLL-NNNN that decides each position. Rows can be
numbered or paired with names from a user list, and the list can be copied
or saved to a file.

The package holds the window program, morvane, and the command-line
program, morvane-cli, which makes the same lists for scripts.")

set(CPACK_GENERATOR DEB)
include(CPack)
