# The Windows installer beside the zip: tbr5400kd-<version>-windows-x64.msi from the
# staged (and signed) folder, and winget's manifests for it in winget/. An MSI version is
# major.minor.patch: the project's 1.0.1.0 installs as 1.0.1.
set(TBR_MSI_FILE ${CMAKE_BINARY_DIR}/${TBR_WINDOWS_NAME}.msi)
set(TBR_DOWNLOAD_URL "https://example.com/tbr5400kd/${PROJECT_VERSION}"
    CACHE STRING "Where the Windows download is published (the winget manifest's installer URL)")
add_custom_target(
  windows-msi
  COMMAND
    ${CMAKE_COMMAND} -DWXS=${CMAKE_CURRENT_LIST_DIR}/tbr5400kd.wxs -DSTAGE=${TBR_WINDOWS_STAGE}
    -DICON=${CMAKE_BINARY_DIR}/src/ui_win/tbr5400kd-updater.ico
    -DVERSION=${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}
    -DOUTPUT=${TBR_MSI_FILE} -DSIGN=${CMAKE_CURRENT_LIST_DIR}/sign
    -DWINGET_TEMPLATES=${CMAKE_CURRENT_LIST_DIR}/winget -DWINGET_DIR=${CMAKE_BINARY_DIR}/winget
    -DDOWNLOAD_URL=${TBR_DOWNLOAD_URL} -P ${CMAKE_CURRENT_LIST_DIR}/build_msi.cmake
  COMMENT "Building ${TBR_WINDOWS_NAME}.msi"
  VERBATIM)
add_dependencies(windows-msi windows-stage)
