# The files of the Windows download, staged once for the zip and the MSI: the programs,
# libgcrypt's DLLs with their license terms, the license texts and a short README. Only
# from a build without the test rig (preset windows-release): what users get carries none
# of it. The programs are signed here, before either package is made, so that both carry
# the same signed files; the certificate comes from the environment (packaging/windows/
# sign), and without one they stay unsigned. The stage is made again on every build, as
# the environment may have changed since the last one.
set(TBR_WINDOWS_NAME tbr5400kd-${PROJECT_VERSION}-windows-x64)
set(TBR_WINDOWS_STAGE ${CMAKE_BINARY_DIR}/zip/${TBR_WINDOWS_NAME})
configure_file(${CMAKE_CURRENT_LIST_DIR}/README.txt.in ${CMAKE_CURRENT_BINARY_DIR}/README.txt
               @ONLY NEWLINE_STYLE CRLF)
set(licenses ${PROJECT_SOURCE_DIR}/res/license/130.txt ${PROJECT_SOURCE_DIR}/res/license/10130.txt
             ${PROJECT_SOURCE_DIR}/res/license/20130.txt)
# libgcrypt and libgpg-error (LGPL) stay DLLs beside the programs, with their copyright
# and license terms.
set(gcrypt_doc /usr/share/doc/libgcrypt-mingw-w64-dev/copyright)
set(gpg_error_doc /usr/share/doc/libgpg-error-mingw-w64-dev/copyright)
set(programs tbr5400kd-updater.exe tbr5400kd-cli.exe tbr5400kd-fwpack.exe)
list(TRANSFORM programs PREPEND ${TBR_WINDOWS_STAGE}/ OUTPUT_VARIABLE staged_programs)
add_custom_target(
  windows-stage
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${TBR_WINDOWS_STAGE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${TBR_WINDOWS_STAGE}/license
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:tbr5400kd-updater> $<TARGET_FILE:tbr5400kd-cli>
          $<TARGET_FILE:tbr5400kd-fwpack>
          ${TBR_GCRYPT_DLLS} ${CMAKE_CURRENT_BINARY_DIR}/README.txt ${TBR_WINDOWS_STAGE}
  COMMAND ${CMAKE_COMMAND} -E copy ${licenses} ${TBR_WINDOWS_STAGE}/license
  COMMAND ${CMAKE_COMMAND} -E copy ${gcrypt_doc} ${TBR_WINDOWS_STAGE}/license/libgcrypt.txt
  COMMAND ${CMAKE_COMMAND} -E copy ${gpg_error_doc} ${TBR_WINDOWS_STAGE}/license/libgpg-error.txt
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/sign --if-configured ${staged_programs}
  DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/README.txt ${licenses} ${TBR_GCRYPT_DLLS}
  COMMENT "Staging (and signing) the programs of the Windows download"
  VERBATIM)
add_dependencies(windows-stage tbr5400kd-updater tbr5400kd-cli tbr5400kd-fwpack)
