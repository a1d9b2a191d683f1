# Builds the MSI from the staged folder with wixl, signs it when a certificate is
# configured (packaging/windows/sign) and, when WINGET_DIR is given, writes the winget
# manifests for it there, with its SHA-256 and product code.
# cmake -DWXS=tbr5400kd.wxs -DSTAGE=DIR -DICON=ICO -DVERSION=x.y.z -DOUTPUT=FILE.msi
#       -DSIGN=packaging/windows/sign [-DWINGET_TEMPLATES=DIR -DWINGET_DIR=DIR
#       -DDOWNLOAD_URL=URL] -P build_msi.cmake
foreach(name WXS STAGE ICON VERSION OUTPUT SIGN)
  if(NOT DEFINED ${name})
    message(FATAL_ERROR "build_msi.cmake needs -D${name}=...")
  endif()
endforeach()
if(NOT VERSION MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+$")
  message(FATAL_ERROR "an MSI version is major.minor.patch, not ${VERSION}")
endif()

# wixl takes the files' paths relative to where it runs.
file(RELATIVE_PATH icon ${STAGE} ${ICON})
file(REMOVE ${OUTPUT})
execute_process(
  COMMAND wixl -a x64 -D Version=${VERSION} -D StageDir=. -D IconFile=${icon} -o ${OUTPUT} ${WXS}
  WORKING_DIRECTORY ${STAGE} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
# wixl can fail with exit status 0 and no file.
if(NOT result EQUAL 0 OR NOT EXISTS ${OUTPUT})
  message(FATAL_ERROR "wixl could not build ${OUTPUT}:\n${out}")
endif()
execute_process(COMMAND ${SIGN} --if-configured ${OUTPUT} COMMAND_ERROR_IS_FATAL ANY)

if(NOT DEFINED WINGET_DIR)
  return()
endif()
# The manifests name what was just built: the signed file's hash and its product code
# (new with every build).
file(SHA256 ${OUTPUT} TBR_MSI_SHA256)
string(TOUPPER ${TBR_MSI_SHA256} TBR_MSI_SHA256)
execute_process(COMMAND msiinfo export ${OUTPUT} Property OUTPUT_VARIABLE properties
                COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCH "\nProductCode\t([^\r\n]+)" ignored "${properties}")
set(TBR_MSI_PRODUCT_CODE ${CMAKE_MATCH_1})
string(REGEX MATCH "\nUpgradeCode\t([^\r\n]+)" ignored "${properties}")
set(TBR_MSI_UPGRADE_CODE ${CMAKE_MATCH_1})
if(TBR_MSI_PRODUCT_CODE STREQUAL "" OR TBR_MSI_UPGRADE_CODE STREQUAL "")
  message(FATAL_ERROR "${OUTPUT} has no ProductCode or UpgradeCode")
endif()
set(TBR_MSI_VERSION ${VERSION})
get_filename_component(TBR_MSI_NAME ${OUTPUT} NAME)
set(TBR_MSI_URL ${DOWNLOAD_URL}/${TBR_MSI_NAME})
file(REMOVE_RECURSE ${WINGET_DIR})
file(GLOB templates ${WINGET_TEMPLATES}/*.yaml.in)
foreach(template IN LISTS templates)
  get_filename_component(name ${template} NAME)
  string(REGEX REPLACE "\\.in$" "" name ${name})
  configure_file(${template} ${WINGET_DIR}/${name} @ONLY)
endforeach()
