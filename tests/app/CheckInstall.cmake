# Installs the build into a scratch prefix and checks what a desktop needs is there:
# cmake -DBUILD=<build folder> -DPREFIX=<scratch folder> -DMODELS=<model folder> -P CheckInstall.cmake
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD}" --prefix "${PREFIX}"
    RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE err)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "cmake --install failed: ${err}")
endif()

set(expected
    bin/varrelin
    bin/varrelin-replay
    share/applications/varrelin.desktop
    share/icons/hicolor/scalable/apps/varrelin.svg)
# The models go along when the build has them (scripts/fetch-models.sh).
foreach(model hand_landmark_full hand_landmark_lite palm_detection_full palm_detection_lite)
    if(EXISTS "${MODELS}/${model}.tflite")
        list(APPEND expected share/varrelin/models/${model}.tflite)
    endif()
endforeach()
set(missing)
foreach(f IN LISTS expected)
    if(NOT EXISTS "${PREFIX}/${f}")
        list(APPEND missing ${f})
    endif()
endforeach()
if(missing)
    message(FATAL_ERROR "not installed: ${missing}")
endif()
# The installed programs run (their help needs no display).
foreach(program bin/varrelin bin/varrelin-replay)
    execute_process(COMMAND "${PREFIX}/${program}" --help RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "${program} --help did not run: ${status}")
    endif()
endforeach()

# The launcher entry starts the installed program by its full path (KWin gives its fake input only
# to a program started so, and only when the entry lists the interface) and names the installed
# icon.
file(READ "${PREFIX}/share/applications/varrelin.desktop" entry)
foreach(line "Exec=${PREFIX}/bin/varrelin" "X-KDE-Wayland-Interfaces=org_kde_kwin_fake_input"
        "Icon=varrelin" "Name=Varrelin" "Type=Application")
    string(FIND "${entry}" "\n${line}\n" at)
    if(at LESS 0)
        message(FATAL_ERROR "varrelin.desktop lacks the line ${line}")
    endif()
endforeach()
find_program(VALIDATE desktop-file-validate)
if(VALIDATE)
    execute_process(COMMAND "${VALIDATE}" "${PREFIX}/share/applications/varrelin.desktop"
        RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "varrelin.desktop is not valid: ${out}")
    endif()
endif()
file(READ "${PREFIX}/share/icons/hicolor/scalable/apps/varrelin.svg" icon LIMIT 4096)
string(FIND "${icon}" "<svg" at)
if(at LESS 0)
    message(FATAL_ERROR "varrelin.svg is not an SVG picture")
endif()
file(REMOVE_RECURSE "${PREFIX}")
message(STATUS "installed and checked: ${expected}")
