# The plug-in format wrappers compiled from a patched copy of JUCE's wrapper
# code, so that fixes the installed JUCE lacks (patches/, each file says why)
# reach our binaries while the system's JUCE stays untouched.
#
# At configure time the wrapper module (juce_audio_plugin_client) and the one
# header of juce_audio_processors that the VST3 wrapper takes its buffer
# mapping from are copied into <build>/juce-patched and the patches applied
# with `patch` (from build-essential). A patch that does not apply exactly, as
# with another JUCE version, stops the configuration: the fix must then be
# checked against that version, not silently lost.
#
# Each wrapper target then compiles the module's source files (JUCE gives every
# format all of them, each guarded by its format) from the copy, with the copy
# first on its include path. That matters twice: the VST3 wrapper includes the
# patched header by an angle-bracket path, and the LV2 wrapper reaches files of
# its own module both relatively and by angle-bracket paths, which must all
# resolve to the same copy.
#
#   vantorel_use_patched_juce_wrappers(PLUGIN VantorelTilt FORMATS VST3 LV2
#                                      PATCHES patches/a.patch ...)

function(vantorel_use_patched_juce_wrappers)
    cmake_parse_arguments(ARG "" "PLUGIN" "FORMATS;PATCHES" ${ARGN})

    find_program(VANTOREL_PATCH_PROGRAM patch)
    if(NOT VANTOREL_PATCH_PROGRAM)
        message(FATAL_ERROR "`patch` is needed to build the plug-in wrappers; scripts/install-deps.sh brings it (build-essential).")
    endif()

    get_target_property(modules juce::juce_audio_plugin_client INTERFACE_JUCE_MODULE_PATH)
    set(copied
        juce_audio_plugin_client
        juce_audio_processors/format_types/juce_VST3Common.h)

    # Built afresh in a staging folder on every configuration, so the patches are
    # always checked against the installed JUCE; only files whose content changed
    # are then written to the copy, which keeps rebuilds to what really changed.
    set(stage "${CMAKE_BINARY_DIR}/juce-patched.stage")
    set(patched "${CMAKE_BINARY_DIR}/juce-patched")
    file(REMOVE_RECURSE "${stage}")

    foreach(item IN LISTS copied)
        get_filename_component(parent "${stage}/${item}" DIRECTORY)
        file(COPY "${modules}/${item}" DESTINATION "${parent}")
    endforeach()

    foreach(patch_file IN LISTS ARG_PATCHES)
        get_filename_component(patch_file "${patch_file}" ABSOLUTE)
        execute_process(
            COMMAND "${VANTOREL_PATCH_PROGRAM}" --batch --forward --fuzz=0 --no-backup-if-mismatch
                    --reject-file=- -p1 -d "${stage}" -i "${patch_file}"
            RESULT_VARIABLE result
            OUTPUT_VARIABLE output
            ERROR_VARIABLE output)
        if(NOT result EQUAL 0)
            message(FATAL_ERROR
                "${patch_file} does not apply to JUCE ${JUCE_VERSION} in ${modules}:\n${output}\n"
                "Check whether this JUCE still needs the fix, then update or remove the patch.")
        endif()
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${patch_file}")
    endforeach()

    file(GLOB_RECURSE staged LIST_DIRECTORIES FALSE RELATIVE "${stage}" "${stage}/*")
    foreach(file IN LISTS staged)
        get_filename_component(parent "${patched}/${file}" DIRECTORY)
        file(MAKE_DIRECTORY "${parent}")
        file(COPY_FILE "${stage}/${file}" "${patched}/${file}" ONLY_IF_DIFFERENT)
        # A changed JUCE file configures again, and so re-checks the patches.
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${modules}/${file}")
    endforeach()
    file(REMOVE_RECURSE "${stage}")

    foreach(format IN LISTS ARG_FORMATS)
        set(wrapper juce_audio_plugin_client_${format})
        get_target_property(sources ${wrapper} INTERFACE_SOURCES)

        set(patched_sources)
        foreach(source IN LISTS sources)
            string(FIND "${source}" "${modules}/" at)
            if(NOT at EQUAL 0)
                message(FATAL_ERROR "${wrapper} compiles ${source}, outside ${modules}: cannot redirect it to the patched copy.")
            endif()
            string(LENGTH "${modules}/" prefix_length)
            string(SUBSTRING "${source}" ${prefix_length} -1 relative)
            if(NOT EXISTS "${patched}/${relative}")
                message(FATAL_ERROR "${relative} is missing from the patched copy of the JUCE wrappers.")
            endif()
            list(APPEND patched_sources "${patched}/${relative}")
        endforeach()

        # Only our plug-in links the wrapper targets.
        set_property(TARGET ${wrapper} PROPERTY INTERFACE_SOURCES "${patched_sources}")
        target_include_directories(${ARG_PLUGIN}_${format} BEFORE PRIVATE "${patched}")
    endforeach()
endfunction()
