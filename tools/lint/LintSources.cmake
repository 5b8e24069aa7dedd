# The checker of sensor-lint without its main, for the program, the tests and
# the fuzz target.
set(SENSOR_LINT_SOURCES
  ${CMAKE_SOURCE_DIR}/tools/lint/ConfigRules.cpp
  ${CMAKE_SOURCE_DIR}/tools/lint/DiversityRules.cpp
  ${CMAKE_SOURCE_DIR}/tools/lint/Lint.cpp
  ${CMAKE_SOURCE_DIR}/tools/lint/LintFault.cpp
  ${CMAKE_SOURCE_DIR}/tools/lint/LintReport.cpp
  ${CMAKE_SOURCE_DIR}/tools/lint/ModelRules.cpp
  ${CMAKE_SOURCE_DIR}/tools/lint/PageCheck.cpp
  ${CMAKE_SOURCE_DIR}/tools/lint/SchemeRules.cpp
  ${CMAKE_SOURCE_DIR}/tools/lint/StyleRules.cpp
  ${CMAKE_SOURCE_DIR}/tools/lint/TreeFiles.cpp
  ${CMAKE_SOURCE_DIR}/tools/lint/XmlFile.cpp
  # The tools' one way to take the library's console lines, built with the
  # checker so that it calls the library the checker links (internal or fuzz).
  ${CMAKE_SOURCE_DIR}/tools/common/LogCapture.cpp)
# Its private include folders: the lint's own, the shared tool code, and the
# library's XML document helper (the checker parses as the library does).
set(SENSOR_LINT_INCLUDES ${CMAKE_SOURCE_DIR}/tools/lint ${CMAKE_SOURCE_DIR}/tools/common ${CMAKE_SOURCE_DIR}/sensor)
