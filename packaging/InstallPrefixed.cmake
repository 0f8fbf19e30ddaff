# Run by the install step with CMAKE_INSTALL_PREFIX set: makes the systemd
# service and the manual page, which name installed paths, and installs them.
set(SKEDLOG_FULL_BINDIR "${CMAKE_INSTALL_PREFIX}/bin")
set(SKEDLOG_FULL_DATADIR "${CMAKE_INSTALL_PREFIX}/share/skedlog")
set(SKEDLOG_FULL_UNITDIR "${CMAKE_INSTALL_PREFIX}/lib/systemd/user")

configure_file("${SKEDLOG_SOURCE}/systemd/skedlog-fcc-import.service.in"
               "${SKEDLOG_STAGE}/skedlog-fcc-import.service" @ONLY)
configure_file("${SKEDLOG_SOURCE}/skedlog.1.in" "${SKEDLOG_STAGE}/skedlog.1" @ONLY)
execute_process(COMMAND "${GZIP}" -9nf "${SKEDLOG_STAGE}/skedlog.1" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "Cannot compress the manual page ${SKEDLOG_STAGE}/skedlog.1")
endif()

file(INSTALL "${SKEDLOG_STAGE}/skedlog-fcc-import.service" DESTINATION "${SKEDLOG_FULL_UNITDIR}"
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
file(INSTALL "${SKEDLOG_STAGE}/skedlog.1.gz" DESTINATION "${CMAKE_INSTALL_PREFIX}/share/man/man1"
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
