# The version is written once, in project() in CMakeLists.txt, and the release date once, in the
# changelog's newest entry. From there they reach the man pages and the metainfo (configured here
# from resources/*.in into the build tree), the programs (compile definitions) and the package
# (CPack takes the project's version). tests/install holds the changelog's newest entry to the
# project's version.
set(changelog ${PROJECT_SOURCE_DIR}/resources/changelog)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${changelog})
# An entry's trailer: " -- Name <mail>  Mon, 14 Dec 2026 12:00:00 +0000".
file(STRINGS ${changelog} trailers REGEX "^ -- .*  [A-Z][a-z][a-z], ")
list(LENGTH trailers trailerCount)
if(trailerCount EQUAL 0)
  message(FATAL_ERROR "${changelog} has no entry with a date")
endif()
list(GET trailers 0 newest)
if(NOT newest MATCHES ", ([0-9]?[0-9]) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
  message(FATAL_ERROR "cannot read the date of the changelog's newest entry: '${newest}'")
endif()
set(day ${CMAKE_MATCH_1})
set(year ${CMAKE_MATCH_3})
set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
set(monthNumbers 01 02 03 04 05 06 07 08 09 10 11 12)
list(FIND months ${CMAKE_MATCH_2} monthIndex)
if(monthIndex LESS 0)
  message(FATAL_ERROR "the changelog's newest entry has no month: '${newest}'")
endif()
list(GET monthNumbers ${monthIndex} month)
string(LENGTH "${day}" dayLength)
if(dayLength EQUAL 1)
  set(day 0${day})
endif()
set(MORVANE_RELEASE_DATE ${year}-${month}-${day})

set(MORVANE_CONFIGURED_RESOURCES ${PROJECT_BINARY_DIR}/resources)
foreach(name morvane.1 morvane-cli.1 org.example.morvane.metainfo.xml)
  configure_file(${PROJECT_SOURCE_DIR}/resources/${name}.in ${MORVANE_CONFIGURED_RESOURCES}/${name}
                 @ONLY)
endforeach()
