# Run by CPack once the install rules have filled the package's folder (CPACK_PRE_BUILD_SCRIPTS): adds
# what belongs to the Debian package alone, which an install into a prefix has no use for.
set(vandrel_overrides_folder
  "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/share/lintian/overrides")
file(MAKE_DIRECTORY "${vandrel_overrides_folder}")
file(COPY_FILE "${CPACK_VANDREL_LINTIAN_OVERRIDES}" "${vandrel_overrides_folder}/vandrel")
file(CHMOD "${vandrel_overrides_folder}/vandrel" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
