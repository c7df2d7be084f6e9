# Read by cpack before it packages. A Debian package installs under /usr; a build configured for
# another prefix would ship files naming paths the package does not have.
if(CPACK_GENERATOR STREQUAL "DEB" AND NOT CPACK_PACKAGING_INSTALL_PREFIX STREQUAL "/usr")
  message(FATAL_ERROR "This build installs under ${CPACK_PACKAGING_INSTALL_PREFIX}: configure it with "
    "-DCMAKE_INSTALL_PREFIX=/usr to make a Debian package")
endif()
