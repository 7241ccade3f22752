# The Debian package of the installed program (cpack -G DEB, or `make package`): the install rules
# under /usr, stripped, with the libraries' packages found by dpkg-shlibdeps, and Git beside them.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vandrel)
set(CPACK_PACKAGE_VENDOR "the Vandrel developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Git client that reviews every change before it is made")
# The synopsis is the summary; this is the extended description under it.
set(CPACK_PACKAGE_DESCRIPTION "Vandrel keeps your local Git repositories in a library and opens each one in
a window of its own: the working copy with a commit composer, history with a
commit graph, branches, tags, remotes, stashes, diffs and conflict resolution.
.
Every change that could lose work is shown for review first and keeps
recovery artifacts. All Git work runs the real git program.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VANDREL_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION vcs)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt's libraries do not bring the platform plugin that puts a window on the screen, and libheif is
# opened when the image preview first decodes a HEIF file, not linked, so dpkg-shlibdeps does not see it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "git, qt6-qpa-plugins, libheif1")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "git-lfs")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Lintian's overrides, for a tag its checks give a binary built with the hardening flags.
set(CPACK_VANDREL_LINTIAN_OVERRIDES ${CMAKE_CURRENT_LIST_DIR}/lintian-overrides)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/PackageExtras.cmake)
include(CPack)
