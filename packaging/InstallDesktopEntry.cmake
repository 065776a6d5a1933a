# Run by `cmake --install` (and by CPack): writes the launcher entry for the prefix being installed
# to, so that it starts the program by its full path there, and installs it.
# In: VARRELIN_DESKTOP_IN (the template), VARRELIN_DESKTOP_OUT (a scratch file), DATADIR and
# BINDIR (relative to the prefix, or absolute).
foreach(dir DATADIR BINDIR)
    if(IS_ABSOLUTE "${${dir}}")
        set(full_${dir} "${${dir}}")
    else()
        set(full_${dir} "${CMAKE_INSTALL_PREFIX}/${${dir}}")
    endif()
endforeach()
set(VARRELIN_PROGRAM "${full_BINDIR}/varrelin")
configure_file("${VARRELIN_DESKTOP_IN}" "${VARRELIN_DESKTOP_OUT}" @ONLY)
# file(INSTALL) honours DESTDIR, as CPack's staging folder needs.
file(INSTALL "${VARRELIN_DESKTOP_OUT}" DESTINATION "${full_DATADIR}/applications")
