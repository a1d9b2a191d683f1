# The application manifest every Windows program carries (long paths, the Windows
# versions it knows, asInvoker) and, for the programs without a resource script of their
# own, a small one with the manifest and the version data.
set(TBR_WINDOWS_RESOURCE_DIR ${CMAKE_CURRENT_LIST_DIR}/windows)

# tbr_windows_manifest(OUTPUT NAME DESCRIPTION [DEPENDENCIES xml] [SETTINGS xml]):
# writes the manifest to OUTPUT; DEPENDENCIES and SETTINGS are XML lines added to the
# assembly and to its windowsSettings.
function(tbr_windows_manifest output)
  cmake_parse_arguments(ARG "" "NAME;DESCRIPTION;DEPENDENCIES;SETTINGS" "" ${ARGN})
  set(TBR_MANIFEST_NAME ${ARG_NAME})
  set(TBR_MANIFEST_DESCRIPTION ${ARG_DESCRIPTION})
  set(TBR_MANIFEST_DEPENDENCIES "${ARG_DEPENDENCIES}")
  set(TBR_MANIFEST_SETTINGS "${ARG_SETTINGS}")
  set(TBR_VERSION_DOTTED ${PROJECT_VERSION})
  configure_file(${TBR_WINDOWS_RESOURCE_DIR}/program.manifest.in ${output} @ONLY)
endfunction()

# tbr_windows_program_resources(TARGET DESCRIPTION text): the manifest and the version
# data of a console program, compiled into TARGET.
function(tbr_windows_program_resources target)
  cmake_parse_arguments(ARG "" "DESCRIPTION" "" ${ARGN})
  set(gen ${CMAKE_CURRENT_BINARY_DIR}/${target}-resources)
  set(TBR_MANIFEST_FILE ${gen}/${target}.manifest)
  tbr_windows_manifest(${TBR_MANIFEST_FILE} NAME "tbr5400kd.${target}"
                       DESCRIPTION "${ARG_DESCRIPTION}")
  set(TBR_MANIFEST_DESCRIPTION ${ARG_DESCRIPTION})
  set(TBR_RC_INTERNAL_NAME ${target})
  set(TBR_RC_FILE_NAME ${target}.exe)
  set(TBR_VERSION_DOTTED ${PROJECT_VERSION})
  string(REPLACE "." "," TBR_VERSION_COMMAS ${PROJECT_VERSION})
  configure_file(${TBR_WINDOWS_RESOURCE_DIR}/program.rc.in ${gen}/${target}.rc @ONLY)
  set_source_files_properties(${gen}/${target}.rc PROPERTIES OBJECT_DEPENDS
                                                             ${TBR_MANIFEST_FILE})
  target_sources(${target} PRIVATE ${gen}/${target}.rc)
endfunction()
