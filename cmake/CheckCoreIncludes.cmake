# Fails when one of SOURCES (a core library's files) includes a header of Qt's
# widget, gui or chart modules; writes STAMP otherwise.
set(forbidden "#[ \t]*include[ \t]*[<\"](QtWidgets|QtGui|QtCharts|QtPrintSupport)[/>\"]")
foreach(source IN LISTS SOURCES)
  if(NOT source MATCHES "\\.(h|cpp)$")
    continue()
  endif()
  file(STRINGS ${source} lines REGEX "${forbidden}")
  if(lines)
    # One unwrapped line names the file (the error text below is wrapped).
    message(STATUS "LAYERING: ${source}: ${lines}")
    message(FATAL_ERROR "${source}: a core library may not include a widget, gui or chart header: ${lines}")
  endif()
endforeach()
file(TOUCH ${STAMP})
