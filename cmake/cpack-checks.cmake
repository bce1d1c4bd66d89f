# Read by cpack before it packages: the Debian package's Depends come from
# dpkg-shlibdeps, and a package made without it would declare none.
if(CPACK_GENERATOR STREQUAL "DEB" AND CPACK_DEBIAN_PACKAGE_SHLIBDEPS)
  find_program(LNMAP_SHLIBDEPS dpkg-shlibdeps)
  if(NOT LNMAP_SHLIBDEPS)
    message(FATAL_ERROR "cpack needs dpkg-shlibdeps to give the package its Depends: apt-get install dpkg-dev")
  endif()
endif()
