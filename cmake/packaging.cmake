# The packages of `make package`: what `cmake --install` puts in place, as a Debian package on Linux and as the
# host engineer's zip on Windows. The version is the project's.
set(CPACK_PACKAGE_NAME vornix)
set(CPACK_PACKAGE_VENDOR "Vornix")
set(CPACK_PACKAGE_CONTACT "Vornix maintainers <maintainers@vornix.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Material data-fetch functions of a report engine, and their reference host")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_STRIP_FILES ON)

if(WIN32)
  # vornix-VERSION-win32.zip: the DLL, its import library and .def file, the header, the sample host, the README.
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME "vornix-${PROJECT_VERSION}-win32")
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  # vornix_VERSION_amd64.deb, with the libraries it runs on declared from what its files link.
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_SECTION libs)
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://vornix.invalid")
endif()
include(CPack)
