# Writes the Debian copyright file (machine-readable format) with the end-user license
# agreement that the program shows, in English, as its license text.
# cmake -DLICENSE=res/license/130.txt -DOUTPUT=copyright -P copyright.cmake
file(STRINGS "${LICENSE}" lines ENCODING UTF-16LE)
set(text "")
foreach(line IN LISTS lines)
  string(STRIP "${line}" line)
  if(line STREQUAL "")
    string(APPEND text " .\n")
  else()
    string(APPEND text " ${line}\n")
  endif()
endforeach()
file(WRITE "${OUTPUT}"
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: tbr5400kd-updater
Upstream-Contact: TBR-5400KD FW-Updater developers <tbr5400kd-updater@users.noreply.codeberg.org>

Files: *
Copyright: 2026 The TBR-5400KD FW-Updater developers
License: TBR-5400KD-EULA

License: TBR-5400KD-EULA
 The end-user license agreement that the updater shows before it runs.
 .
${text}")
