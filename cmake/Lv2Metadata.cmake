# Mends the Turtle that JUCE 7.0.5's LV2 wrapper writes into the bundle, so
# that hosts and validators read the plug-in as meant. Run after the
# wrapper's own helper (POST_BUILD), as
#
#   cmake -DBUNDLE=<dir.lv2> -DURI=<plug-in URI> -DVERSION=<x.y.z>
#         -DLICENSE=<licence URI> -P Lv2Metadata.cmake
#
# What it changes, and why:
#   - foaf:mbox <support@…> is a relative URI, which resolves to a file inside
#     the bundle; an e-mail address is a mailto: URI.
#   - There is no doap:license; one is added.
#   - The plug-in is a plain lv2:Plugin; it is an lv2:EQPlugin, so hosts file
#     it under equalisers, and a doap:Project, the class doap:maintainer and
#     doap:release describe.
#   - The version: the wrapper writes the last two numbers of x.y.z as
#     lv2:minorVersion y and lv2:microVersion z, dropping x, so 3.0.0 would
#     look older than 2.3.1, and an odd y or z reads as a development build.
#     LV2 orders versions by minor, then micro, and an odd minor or micro
#     marks a development build, so both are written even:
#
#         lv2:minorVersion = 2 × (100 × x + y)      (even: a release)
#         lv2:microVersion = 2 × z                  (even: a release)
#
#     2.3.1 → 406.2, 2.4.0 → 408.0, 3.0.0 → 600.0: every later release ranks
#     above every earlier one. (y stays below 100.)
#   - Parameter bounds and defaults are written as integers (0, 1) although
#     their range is atom:Float; they are written as decimals.
#   - The UI lists ui:noUserResize as extension data and opts:interface as a
#     feature; each is the other kind (both are also listed where they belong).
#   - Presets name the state key <URI:Program>, which nothing defines; it is
#     defined as a property with a label.
#
# Every edit must find what it mends: a wrapper that writes something else
# stops the build, so a change there is looked at, not silently left alone.

foreach(required BUNDLE URI VERSION LICENSE)
    if(NOT DEFINED ${required})
        message(FATAL_ERROR "Lv2Metadata.cmake needs -D${required}=…")
    endif()
endforeach()

function(mend file_var description pattern replacement)
    string(REGEX MATCH "${pattern}" found "${${file_var}}")
    if(found STREQUAL "")
        message(FATAL_ERROR "LV2 metadata: cannot ${description}: the wrapper's Turtle has changed (looked for /${pattern}/)")
    endif()
    string(REGEX REPLACE "${pattern}" "${replacement}" mended "${${file_var}}")
    set(${file_var} "${mended}" PARENT_SCOPE)
endfunction()

string(REGEX MATCH "^([0-9]+)\\.([0-9]+)\\.([0-9]+)$" parts "${VERSION}")
if(NOT parts OR CMAKE_MATCH_2 GREATER 99)
    message(FATAL_ERROR "LV2 metadata: version ${VERSION} is not x.y.z with y below 100")
endif()
math(EXPR minor "2 * (100 * ${CMAKE_MATCH_1} + ${CMAKE_MATCH_2})")
math(EXPR micro "2 * ${CMAKE_MATCH_3}")

# dsp.ttl: the plug-in and its parameters.
file(READ "${BUNDLE}/dsp.ttl" dsp)
mend(dsp "classify the plug-in" "\ta lv2:Plugin ;\n\tdoap:name"
     "\ta lv2:Plugin , lv2:EQPlugin , doap:Project ;\n\tdoap:license <${LICENSE}> ;\n\tdoap:name")
mend(dsp "set the minor version" "\tlv2:minorVersion [0-9]+ ;" "\tlv2:minorVersion ${minor} ;")
mend(dsp "set the micro version" "\tlv2:microVersion [0-9]+ ;" "\tlv2:microVersion ${micro} ;")
mend(dsp "make the e-mail address a mailto: URI" "foaf:mbox <([^:>]+@[^>]+)>" "foaf:mbox <mailto:\\1>")
mend(dsp "write parameter values as decimals"
     "(\tlv2:(default|minimum|maximum) -?[0-9]+)([ \n])" "\\1.0\\3")
file(WRITE "${BUNDLE}/dsp.ttl" "${dsp}")

# ui.ttl: the editor's extension data and features.
if(EXISTS "${BUNDLE}/ui.ttl")
    file(READ "${BUNDLE}/ui.ttl" ui)
    mend(ui "take ui:noUserResize out of the extension data"
         "(\t\topts:interface ,\n)\t\tui:noUserResize ,\n(\t\tui:resize ;)" "\\1\\2")
    mend(ui "take opts:interface out of the features"
         "(\tlv2:optionalFeature\n\t\t[a-zA-Z:]+ ,\n)\t\topts:interface ,\n" "\\1")
    file(WRITE "${BUNDLE}/ui.ttl" "${ui}")
endif()

# manifest.ttl: the presets' state key.
file(READ "${BUNDLE}/manifest.ttl" manifest)
if(manifest MATCHES "<${URI}:Program>")
    string(APPEND manifest
        "<${URI}:Program>\n"
        "\ta <http://www.w3.org/1999/02/22-rdf-syntax-ns#Property> ;\n"
        "\trdfs:label \"Program\" ;\n"
        "\trdfs:comment \"The index of the factory program that a preset selects.\" ;\n"
        "\trdfs:range xsd:int .\n")
    file(WRITE "${BUNDLE}/manifest.ttl" "${manifest}")
endif()
