# Run by `cmake --install`: installs mview.1 with the examples named where
# this install puts them. The prefix is known only now, since
# `cmake --install --prefix DIR` overrides the one configured.
# Set before: MVIEW_MANUAL (the page's source), MVIEW_MANUAL_STAGE (a
# directory of the build), MVIEW_DOCDIR and MVIEW_MANDIR (as configured,
# relative to the prefix unless absolute).
set(docdir "${MVIEW_DOCDIR}")
if(NOT IS_ABSOLUTE "${docdir}")
  set(docdir "${CMAKE_INSTALL_PREFIX}/${docdir}")
endif()
set(mandir "${MVIEW_MANDIR}")
if(NOT IS_ABSOLUTE "${mandir}")
  set(mandir "${CMAKE_INSTALL_PREFIX}/${mandir}")
endif()
# The page's source names them as a package installs them, under /usr.
# In roff a backslash is \e and a minus \-, or man would show a hyphen.
string(REPLACE "\\" "\\e" roff_docdir "${docdir}")
string(REPLACE "-" "\\-" roff_docdir "${roff_docdir}")
file(READ "${MVIEW_MANUAL}" page)
string(REPLACE "/usr/share/doc/mview/examples/" "${roff_docdir}/examples/" page "${page}")
# Staged in a directory of this install's own: two installs from one build
# at once (the package and the install test do that) never share the page.
string(RANDOM LENGTH 16 stage)
set(stage "${MVIEW_MANUAL_STAGE}/${stage}")
file(WRITE "${stage}/mview.1" "${page}")
file(INSTALL DESTINATION "${mandir}/man1" TYPE FILE FILES "${stage}/mview.1")
file(REMOVE_RECURSE "${stage}")
