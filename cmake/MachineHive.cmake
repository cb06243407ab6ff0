# mini_machine_hive(<out> <prefix> <fixed>): the machine-wide registry hive of an
# installation into <prefix>: <fixed> when the build set one, else
# <prefix>/var/lib/miniwin/registry.db, and /var/lib/miniwin/registry.db for /usr.
# The registry layer applies the same rule at run time to the prefix its library is
# installed in; the installer and the uninstall target use it here.
function(mini_machine_hive out prefix fixed)
  string(REGEX REPLACE "/+$" "" prefix "${prefix}")
  if(fixed)
    set(${out} "${fixed}" PARENT_SCOPE)
  elseif(prefix STREQUAL "/usr" OR prefix STREQUAL "")
    set(${out} /var/lib/miniwin/registry.db PARENT_SCOPE)
  else()
    set(${out} "${prefix}/var/lib/miniwin/registry.db" PARENT_SCOPE)
  endif()
endfunction()
