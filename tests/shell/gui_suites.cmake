# vellox_add_gui_suites(folder): one Qt Test program per *_test.cpp of the
# calling folder, linked with the window layer, labelled "gui"; the
# *_threaded_test.cpp ones are GoogleTest programs. Every suite that starts
# threads (vellox_suite_is_threaded) is labelled "gui-threaded" too and built
# in the ThreadSanitizer tree.
function(vellox_add_gui_suites folder)
  file(GLOB suites CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  foreach(src IN LISTS suites)
    get_filename_component(base ${src} NAME_WE)
    set(name ${folder}_${base})
    add_executable(${name} ${src})
    target_link_libraries(${name} PRIVATE vellox_shell Qt6::Test)
    if(base MATCHES "_threaded_test$")
      # GoogleTest programs with their own application object.
      target_link_libraries(${name} PRIVATE GTest::gtest)
    endif()
    vellox_suite_is_threaded(${src} starts_threads)
    if(starts_threads AND TARGET vellox_threaded_suites)
      add_dependencies(vellox_threaded_suites ${name})
    endif()
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
    add_test(NAME ${name} COMMAND ${name})
    set(labels gui)
    if(starts_threads)
      list(APPEND labels gui-threaded)
    endif()
    set_tests_properties(${name} PROPERTIES LABELS "${labels}"
                         ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 120)
  endforeach()
endfunction()
