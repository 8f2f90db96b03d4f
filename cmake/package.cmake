# The Debian package: `cpack -G DEB` in the build folder, or `cmake --build build --target package`.
# It installs under /usr; dpkg-shlibdeps computes Depends from the programs' shared libraries.

set(SORVALEN_PACKAGE_MAINTAINER
    "Sorvalen developers <sorvalen-developers@example.org>"
    CACHE STRING "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME sorvalen)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${SORVALEN_PACKAGE_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Release builds carry no debugging information worth shipping; stripping halves the programs.
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "batch copy and move tool with a job list")

set(CPACK_DEBIAN_PACKAGE_NAME sorvalen)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # sorvalen_<version>_<arch>.deb
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${SORVALEN_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# ICU is opened at run time, so dpkg-shlibdeps cannot see it: the library package of the ICU the
# programs were built against, by name.
string(REGEX MATCH "^[0-9]+" SORVALEN_ICU_MAJOR "${ICU_VERSION}")
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libicu${SORVALEN_ICU_MAJOR}")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The first line of the Description field comes from the summary above.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Sorvalen queues copy and move jobs - single files, or whole folder trees
reproduced under a destination - and runs them in one pass with two progress
bars, live speed and remaining time. A job that cannot be done is skipped with
its reason and stays in the list, so the next run retries exactly what failed.
Copies are written under a temporary name and renamed into place only once
verified; sources of moves are deleted only after their copy is on disk.
.
The package holds the Qt desktop program sorvalen and the command-line
program sorvalen-cli, with Swedish and English texts.")

include(CPack)
