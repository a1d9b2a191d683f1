# The uhid attachment: the simulated device through the kernel's /dev/uhid.
tbr_library(tbr_sim_uhid
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/uhid_device.cpp
  DEPS tbr_common)
target_include_directories(tbr_sim_uhid PUBLIC ${PROJECT_SOURCE_DIR})

tbr_library(tbr_sim_uhid_attachment
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/uhid_attachment.cpp ${CMAKE_CURRENT_LIST_DIR}/uhid_stop_signals.cpp
  DEPS tbr_sim tbr_sim_uhid)
