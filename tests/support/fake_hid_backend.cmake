# A scriptable in-process backend for tests of everything above HidDevice. Included from
# the top level, before src/: the test rig's screenshot programs link it as well as the
# tests and the fuzz targets, which are built without tests/.
tbr_library(tbr_hid_fake
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fake_hid_backend.cpp
  DEPS tbr_hid)
target_include_directories(tbr_hid_fake PUBLIC ${CMAKE_CURRENT_LIST_DIR})
