# Reads the release from the Debian packaging, its one home:
#   debian/changelog: LNMAP_RELEASE_VERSION (the newest entry's version) and
#     LNMAP_RELEASE_DATE (that entry's date, as YYYY-MM-DD);
#   debian/control: LNMAP_RELEASE_MAINTAINER, LNMAP_RELEASE_SECTION,
#     LNMAP_RELEASE_PRIORITY, LNMAP_RELEASE_SUMMARY and
#     LNMAP_RELEASE_DESCRIPTION (the extended description, one paragraph
#     line per line, "." between paragraphs).
set(lnmap_changelog "${CMAKE_CURRENT_LIST_DIR}/../debian/changelog")
set(lnmap_control "${CMAKE_CURRENT_LIST_DIR}/../debian/control")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${lnmap_changelog}" "${lnmap_control}")

file(STRINGS "${lnmap_changelog}" lnmap_first_line LIMIT_COUNT 1)
if(NOT lnmap_first_line MATCHES "^lnmap \\(([0-9]+\\.[0-9]+\\.[0-9]+)\\) ")
  message(FATAL_ERROR "debian/changelog: the first line does not name a version x.y.z of lnmap: ${lnmap_first_line}")
endif()
set(LNMAP_RELEASE_VERSION "${CMAKE_MATCH_1}")

# The trailer line of the newest entry: " -- NAME <ADDRESS>  Www, DD Mmm YYYY HH:MM:SS +ZZZZ".
file(STRINGS "${lnmap_changelog}" lnmap_trailer REGEX "^ -- " LIMIT_COUNT 1)
if(NOT lnmap_trailer MATCHES "^ -- .*>  [A-Z][a-z][a-z], ([0-9][0-9]?) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
  message(FATAL_ERROR "debian/changelog: no dated trailer line in the newest entry: ${lnmap_trailer}")
endif()
set(lnmap_months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(FIND lnmap_months "${CMAKE_MATCH_2}" lnmap_month)
if(lnmap_month LESS 0)
  message(FATAL_ERROR "debian/changelog: unknown month ${CMAKE_MATCH_2}")
endif()
math(EXPR lnmap_month "${lnmap_month} + 1")
string(LENGTH "${CMAKE_MATCH_1}" lnmap_day_digits)
set(lnmap_day "${CMAKE_MATCH_1}")
if(lnmap_day_digits EQUAL 1)
  set(lnmap_day "0${lnmap_day}")
endif()
if(lnmap_month LESS 10)
  set(lnmap_month "0${lnmap_month}")
endif()
set(LNMAP_RELEASE_DATE "${CMAKE_MATCH_3}-${lnmap_month}-${lnmap_day}")

# debian/control: the source stanza's Maintainer, Section and Priority, and
# the binary package's Description (summary, then lines that start with a space).
file(STRINGS "${lnmap_control}" lnmap_control_lines)
set(LNMAP_RELEASE_DESCRIPTION "")
set(lnmap_in_description FALSE)
foreach(line IN LISTS lnmap_control_lines)
  if(lnmap_in_description AND line MATCHES "^ (.*)$")
    string(APPEND LNMAP_RELEASE_DESCRIPTION "${CMAKE_MATCH_1}\n")
    continue()
  endif()
  set(lnmap_in_description FALSE)
  if(line MATCHES "^Maintainer: (.+)$" AND NOT DEFINED LNMAP_RELEASE_MAINTAINER)
    set(LNMAP_RELEASE_MAINTAINER "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^Section: (.+)$" AND NOT DEFINED LNMAP_RELEASE_SECTION)
    set(LNMAP_RELEASE_SECTION "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^Priority: (.+)$" AND NOT DEFINED LNMAP_RELEASE_PRIORITY)
    set(LNMAP_RELEASE_PRIORITY "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^Description: (.+)$")
    set(LNMAP_RELEASE_SUMMARY "${CMAKE_MATCH_1}")
    set(lnmap_in_description TRUE)
  endif()
endforeach()
foreach(field MAINTAINER SECTION PRIORITY SUMMARY)
  if(NOT LNMAP_RELEASE_${field})
    message(FATAL_ERROR "debian/control: no ${field} found")
  endif()
endforeach()
string(STRIP "${LNMAP_RELEASE_DESCRIPTION}" LNMAP_RELEASE_DESCRIPTION)
