# The Debian package, ozmira_<version>_<arch>.deb in <build>/package: `cpack`
# in the build folder (or the `package` target) makes it from the install rules.
set(OZM_PACKAGE_PREFIX /usr)
execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE OZM_DEB_ARCH OUTPUT_STRIP_TRAILING_WHITESPACE)
set(OZM_DEB_FILE ${CMAKE_BINARY_DIR}/package/ozmira_${PROJECT_VERSION}_${OZM_DEB_ARCH}.deb)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ozmira)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
set(CPACK_PACKAGE_CONTACT ${OZM_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "personal VPN client")
set(CPACK_PACKAGE_DESCRIPTION [[Ozmira encrypts the computer's traffic through the VPN servers of the
Ozmira service. The desktop client ozm signs in, lets the user pick a
location and shows the connection in the tray; its backend ozm_launch,
installed set-uid root, runs openvpn and sets the routes and the DNS
servers for it.]])
set(CPACK_DEBIAN_FILE_NAME ozmira_${PROJECT_VERSION}_${OZM_DEB_ARCH}.deb)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${OZM_DEB_ARCH})
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://www.ozmira.com)
# The libraries the programs link come from dpkg-shlibdeps; these are what they run:
# openvpn and its routes, the probes of the connectivity test and the support
# report, the administrator prompt of the installation repair, the browser for
# the operator's pages, the sound of the warning tone and the interface's face.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "openvpn, iproute2, procps, iputils-ping, traceroute, pkexec, xdg-utils, libqt5multimedia5-plugins, fonts-lato")
# Renews the address on a network that NetworkManager does not run.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS isc-dhcp-client)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# The install rules see the package's own prefix, not the folder it is assembled in.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX ${OZM_PACKAGE_PREFIX})
set(CPACK_PACKAGING_INSTALL_PREFIX ${OZM_PACKAGE_PREFIX})
set(CPACK_STRIP_FILES ON)
include(CPack)
