# The Windows download: tbr5400kd-<version>-windows-x64.zip, the staged folder
# (windows_stage.cmake) as it is.
set(TBR_ZIP_FILE ${CMAKE_BINARY_DIR}/${TBR_WINDOWS_NAME}.zip)
add_custom_target(
  windows-zip
  COMMAND ${CMAKE_COMMAND} -E rm -f ${TBR_ZIP_FILE}
  COMMAND ${CMAKE_COMMAND} -E chdir ${CMAKE_BINARY_DIR}/zip
          ${CMAKE_COMMAND} -E tar cf ${TBR_ZIP_FILE} --format=zip ${TBR_WINDOWS_NAME}
  COMMENT "Zipping ${TBR_WINDOWS_NAME}.zip"
  VERBATIM)
add_dependencies(windows-zip windows-stage)
