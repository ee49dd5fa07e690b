# ondulor_add_test(NAME name SOURCES ... [LIBS ...] [GUI] [BOTH_LANGUAGES]
#                  [NO_GTEST_MAIN] [TIMEOUT seconds])
#
# Builds a GoogleTest program for Windows and registers it with ctest, run
# through Wine. BOTH_LANGUAGES registers a second run, name_ja, with Japanese
# as the user's language, so that Windows picks the Japanese resources.
include_guard(GLOBAL)

# Windows form of a build path, for fixtures opened by the tests under Wine.
function(ondulor_windows_path out path)
    set(${out} "Z:${path}" PARENT_SCOPE)
endfunction()

function(ondulor_add_test)
    cmake_parse_arguments(T "GUI;BOTH_LANGUAGES;NO_GTEST_MAIN" "NAME;TIMEOUT" "SOURCES;LIBS" ${ARGN})
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 120)
    endif()
    add_executable(${T_NAME} ${T_SOURCES})
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest)
    if(NOT T_NO_GTEST_MAIN)
        target_link_libraries(${T_NAME} PRIVATE GTest::gtest_main)
    endif()
    target_include_directories(${T_NAME} PRIVATE ${CMAKE_SOURCE_DIR})
    ondulor_windows_path(src ${CMAKE_SOURCE_DIR})
    ondulor_windows_path(bin ${CMAKE_BINARY_DIR})
    target_compile_definitions(${T_NAME} PRIVATE
        ONDULOR_SOURCE_DIR="${src}" ONDULOR_BINARY_DIR="${bin}")
    set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)

    set(labels wine)
    if(T_GUI)
        list(APPEND labels gui)
    endif()
    add_test(NAME ${T_NAME} COMMAND ${T_NAME})
    set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${labels}"
        ENVIRONMENT "LANG=en_US.UTF-8;LC_ALL=en_US.UTF-8")
    if(T_BOTH_LANGUAGES)
        add_test(NAME ${T_NAME}_ja COMMAND ${T_NAME})
        set_tests_properties(${T_NAME}_ja PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${labels};ja"
            ENVIRONMENT "LANG=ja_JP.UTF-8;LC_ALL=ja_JP.UTF-8")
    endif()
endfunction()
