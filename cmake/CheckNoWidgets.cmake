# cmake -DLIBRARY=<static library> -DWIDGETS=<Qt Widgets shared library> -P CheckNoWidgets.cmake
# Fails when the library uses anything that Qt Widgets defines. Include paths alone cannot
# hold the line: every Qt module's headers are reachable from the one Qt include folder.
execute_process(
  COMMAND bash -c [[comm -12 <(nm --undefined-only --format=just-symbols "$0" | sort -u) \
                              <(nm --dynamic --defined-only --format=just-symbols "$1" | sed 's/@.*//' | sort -u)]]
          "${LIBRARY}" "${WIDGETS}"
  OUTPUT_VARIABLE widgetSymbols COMMAND_ERROR_IS_FATAL ANY)
if(widgetSymbols)
  message(FATAL_ERROR "${LIBRARY} must not use Qt Widgets, but uses:\n${widgetSymbols}")
endif()
