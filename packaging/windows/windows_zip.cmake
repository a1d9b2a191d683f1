# The Windows download: tbr5400kd-<version>-windows-x64.zip with the programs, the
# license texts and a short README. Only from a build without the test rig (preset
# windows-release): what users download carries none of it.
if(TBR_TEST_RIG)
  return()
endif()
set(TBR_ZIP_NAME tbr5400kd-${PROJECT_VERSION}-windows-x64)
set(TBR_ZIP_STAGE ${CMAKE_BINARY_DIR}/zip/${TBR_ZIP_NAME})
set(TBR_ZIP_FILE ${CMAKE_BINARY_DIR}/${TBR_ZIP_NAME}.zip)
configure_file(${CMAKE_CURRENT_LIST_DIR}/README.txt.in ${CMAKE_CURRENT_BINARY_DIR}/README.txt
               @ONLY NEWLINE_STYLE CRLF)
set(licenses ${PROJECT_SOURCE_DIR}/res/license/130.txt ${PROJECT_SOURCE_DIR}/res/license/10130.txt
             ${PROJECT_SOURCE_DIR}/res/license/20130.txt)
# libgcrypt and libgpg-error (LGPL) stay DLLs beside the programs, with their copyright
# and license terms.
set(gcrypt_doc /usr/share/doc/libgcrypt-mingw-w64-dev/copyright)
set(gpg_error_doc /usr/share/doc/libgpg-error-mingw-w64-dev/copyright)
add_custom_command(
  OUTPUT ${TBR_ZIP_FILE}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${TBR_ZIP_STAGE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${TBR_ZIP_STAGE}/license
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:tbr5400kd-updater> $<TARGET_FILE:tbr5400kd-cli>
          $<TARGET_FILE:tbr5400kd-fwpack>
          ${TBR_GCRYPT_DLLS} ${CMAKE_CURRENT_BINARY_DIR}/README.txt ${TBR_ZIP_STAGE}
  COMMAND ${CMAKE_COMMAND} -E copy ${licenses} ${TBR_ZIP_STAGE}/license
  COMMAND ${CMAKE_COMMAND} -E copy ${gcrypt_doc} ${TBR_ZIP_STAGE}/license/libgcrypt.txt
  COMMAND ${CMAKE_COMMAND} -E copy ${gpg_error_doc} ${TBR_ZIP_STAGE}/license/libgpg-error.txt
  COMMAND ${CMAKE_COMMAND} -E rm -f ${TBR_ZIP_FILE}
  COMMAND ${CMAKE_COMMAND} -E chdir ${CMAKE_BINARY_DIR}/zip
          ${CMAKE_COMMAND} -E tar cf ${TBR_ZIP_FILE} --format=zip ${TBR_ZIP_NAME}
  DEPENDS tbr5400kd-updater tbr5400kd-cli tbr5400kd-fwpack ${CMAKE_CURRENT_BINARY_DIR}/README.txt ${licenses}
          ${TBR_GCRYPT_DLLS}
  COMMENT "Zipping ${TBR_ZIP_NAME}.zip"
  VERBATIM)
add_custom_target(windows-zip DEPENDS ${TBR_ZIP_FILE})
