# Versioning and installation helpers shared by the project's libraries and tools.
#
# Libraries carry the project version: libNAME.so.MAJOR.MINOR.PATCH, the SONAME
# libNAME.so.MAJOR and the link libNAME.so. Installed programs find the
# installed libraries through a run path relative to their own place, so that
# an install tree works wherever it is moved.

file(RELATIVE_PATH SENSOR_BIN_TO_LIB ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
file(RELATIVE_PATH SENSOR_BIN_TO_DATA ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_DATADIR})
# Where the host component installs the sample device tree, below the prefix.
set(SENSOR_SAMPLE_DEVICE_DIR ${CMAKE_INSTALL_DATADIR}/sensordll/device)

# Gives a shared library the project version and its SONAME.
function(sensordll_version_library target)
  set_target_properties(${target} PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
endfunction()

# Installs a program of the host component into bin/, with the run path
# $ORIGIN/<bin to lib> and the project version as SENSORDLL_VERSION.
function(sensordll_install_tool target)
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "\$ORIGIN/${SENSOR_BIN_TO_LIB}")
  target_compile_definitions(${target} PRIVATE SENSORDLL_VERSION="${PROJECT_VERSION}")
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT host)
endfunction()
