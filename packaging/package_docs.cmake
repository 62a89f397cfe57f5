# Makes the package's documents from the files kept in the repository, so that each fact lives in one place:
#   CHANGELOG.md -> the AppStream release list (METAINFO_IN -> METAINFO_OUT) and the Debian changelog
#                   (DEBIAN_OUT, one entry per version, revision DEBIAN_REVISION)
#   LICENSE      -> the machine-readable Debian copyright file (COPYRIGHT_OUT)
# Run as: cmake -DCHANGELOG=... -DLICENSE=... -DVERSION=... -DDEBIAN_REVISION=... -DMAINTAINER=... -DHOMEPAGE=...
#               -DMETAINFO_IN=... -DMETAINFO_OUT=... -DDEBIAN_OUT=... -DCOPYRIGHT_OUT=... -P package_docs.cmake
# Stops when the newest version of CHANGELOG.md is not VERSION: a release without its notes is a mistake.
cmake_minimum_required(VERSION 3.25)

# ---- CHANGELOG.md: "## VERSION - YYYY-MM-DD" headings, newest first; "## Unreleased" is passed over. ----------
file(STRINGS ${CHANGELOG} headings REGEX "^## ")
set(versions)
set(dates)
foreach(heading IN LISTS headings)
  if(heading MATCHES "^## Unreleased *$")
    continue()
  elseif(heading MATCHES "^## ([0-9]+\\.[0-9]+\\.[0-9]+) - ([0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]) *$")
    list(APPEND versions ${CMAKE_MATCH_1})
    list(APPEND dates ${CMAKE_MATCH_2})
  else()
    message(FATAL_ERROR "${CHANGELOG}: '${heading}' is neither '## VERSION - YYYY-MM-DD' nor '## Unreleased'")
  endif()
endforeach()
list(LENGTH versions count)
if(count EQUAL 0)
  message(FATAL_ERROR "${CHANGELOG} names no version")
endif()
list(GET versions 0 newest)
if(NOT newest STREQUAL VERSION)
  message(FATAL_ERROR "${CHANGELOG}: the newest version is ${newest}, the project's is ${VERSION}; "
                      "add a section '## ${VERSION} - YYYY-MM-DD' at its top")
endif()

# RFC 5322 date at noon UTC of an ISO date, as Debian changelogs write it (Sakamoto's weekday formula).
function(debian_date iso out)
  string(REGEX MATCH "^([0-9]+)-0?([0-9]+)-0?([0-9]+)$" _ ${iso})
  set(y ${CMAKE_MATCH_1})
  set(m ${CMAKE_MATCH_2})
  set(d ${CMAKE_MATCH_3})
  set(offsets 0 3 2 5 0 3 5 1 4 6 2 4)
  math(EXPR index "${m} - 1")
  list(GET offsets ${index} offset)
  set(yy ${y})
  if(m LESS 3)
    math(EXPR yy "${y} - 1")
  endif()
  math(EXPR weekday "(${yy} + ${yy} / 4 - ${yy} / 100 + ${yy} / 400 + ${offset} + ${d}) % 7")
  set(days Sun Mon Tue Wed Thu Fri Sat)
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  list(GET days ${weekday} dayName)
  list(GET months ${index} monthName)
  set(dd ${d})
  if(d LESS 10)
    set(dd 0${d})
  endif()
  set(${out} "${dayName}, ${dd} ${monthName} ${y} 12:00:00 +0000" PARENT_SCOPE)
endfunction()

set(releases)
set(debian)
math(EXPR last "${count} - 1")
foreach(i RANGE ${last})
  list(GET versions ${i} version)
  list(GET dates ${i} date)
  string(APPEND releases "    <release version=\"${version}\" date=\"${date}\"/>\n")
  debian_date(${date} rfcDate)
  string(APPEND debian "tessaro (${version}-${DEBIAN_REVISION}) unstable; urgency=medium\n\n"
                       "  * Release ${version}; its changes are in changelog.gz.\n\n"
                       " -- ${MAINTAINER}  ${rfcDate}\n\n")
endforeach()
string(STRIP "${releases}" TESSARO_RELEASES)
string(STRIP "${debian}" debian)
file(WRITE ${DEBIAN_OUT} "${debian}\n")
configure_file(${METAINFO_IN} ${METAINFO_OUT} @ONLY)

# ---- LICENSE: "Copyright (c) YEARS HOLDER", then the licence text. ----------------------------------------------
file(STRINGS ${LICENSE} lines)
set(holder)
set(text)
set(inText FALSE)
foreach(line IN LISTS lines)
  if(NOT holder AND line MATCHES "^Copyright \\(c\\) (.+)$")
    set(holder ${CMAKE_MATCH_1})
    set(inText TRUE)
  elseif(inText)
    if(line STREQUAL "")
      if(NOT "${text}" STREQUAL "")
        string(APPEND text " .\n")
      endif()
    else()
      string(APPEND text " ${line}\n")
    endif()
  endif()
endforeach()
if(NOT holder OR "${text}" STREQUAL "")
  message(FATAL_ERROR "${LICENSE}: no 'Copyright (c) ...' line followed by the licence text")
endif()
file(WRITE ${COPYRIGHT_OUT}
     "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
     "Upstream-Name: Tessaro\n"
     "Upstream-Contact: ${MAINTAINER}\n"
     "Source: ${HOMEPAGE}\n"
     "\n"
     "Files: *\n"
     "Copyright: ${holder}\n"
     "License: Expat\n"
     "${text}")
