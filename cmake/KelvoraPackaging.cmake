# CPack's Debian package: `cpack -G DEB` in the build tree. The package's dependencies come from
# its binaries (dpkg-shlibdeps, from dpkg-dev).

set(CPACK_PACKAGE_NAME ${KELVORA_PACKAGE})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Kelvora developers")
set(CPACK_PACKAGE_CONTACT "The Kelvora developers <kelvora@users.noreply.github.com>")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git" "/build[^/]*/" "/\\\\.cache/")

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(runtime_depends "")
if(KELVORA_BUILD_GUI)
  # Qt's platform plugins are loaded at run time, so no binary names their package.
  list(APPEND runtime_depends qt6-qpa-plugins)
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS fonts-wine)
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "file splitter and joiner")
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Kelvora cuts one file into a numbered part set: a head part <name>.dlv and
continuation parts <name>.d01 to <name>.d99, each no bigger than the size
chosen, and puts such a set back together byte for byte. It is one small
dialog window, with the command-line tool kelvora-cli beside it.")
else()
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "file splitter and joiner (command line)")
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "kelvora-cli cuts one file into a numbered part set: a head part <name>.dlv
and continuation parts <name>.d01 to <name>.d99, each no bigger than the size
chosen, and puts such a set back together byte for byte.")
endif()
list(JOIN runtime_depends ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
include(CPack)
