# System DLLs loaded on first use instead of at start-up: an import library made
# by dlltool as a delay-import library for the functions named, with mingw-w64's
# loader helper. Loading comdlg32 and shell32 with the process costs the window
# tens of milliseconds under wine for dialogs and drops that may never come.
#   mms_on_demand_dll(<target> <dll> <function>...)   then link <target> instead of <dll>
function(mms_on_demand_dll target dll)
  set(dir ${CMAKE_BINARY_DIR}/on-demand-dll)
  set(def ${dir}/${dll}.def)
  set(archive ${dir}/lib${dll}-on-demand.a)
  list(JOIN ARGN "\n" exports)
  file(CONFIGURE OUTPUT ${def} CONTENT "LIBRARY ${dll}.dll\nEXPORTS\n${exports}\n")
  add_custom_command(OUTPUT ${archive}
                     COMMAND ${CMAKE_DLLTOOL} --input-def ${def} --output-delaylib ${archive}
                     DEPENDS ${def} VERBATIM)
  add_custom_target(${target}-archive DEPENDS ${archive})
  add_library(${target} INTERFACE)
  add_dependencies(${target} ${target}-archive)
  target_link_libraries(${target} INTERFACE ${archive} delayimp)
endfunction()
