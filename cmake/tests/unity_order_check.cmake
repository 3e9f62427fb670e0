# Configures and builds the fixture in tests/unity_order twice, in unity batches forward and
# reversed: forward it must build, reversed it must fail on the source that leans on its
# neighbour. -DBINARY_DIR=<folder> -DCXX=<compiler> -DGENERATOR=<generator>
cmake_minimum_required(VERSION 3.25)
set(source ${CMAKE_CURRENT_LIST_DIR}/unity_order)
foreach(order IN ITEMS forward reversed)
    set(reverse OFF)
    if(order STREQUAL "reversed")
        set(reverse ON)
    endif()
    set(tree ${BINARY_DIR}/${order})
    file(REMOVE_RECURSE ${tree})
    execute_process(COMMAND ${CMAKE_COMMAND} -S ${source} -B ${tree} -G ${GENERATOR}
                            -DCMAKE_CXX_COMPILER=${CXX} -DKAVO_UNITY=ON
                            -DKAVO_UNITY_REVERSED=${reverse}
                    RESULT_VARIABLE configured OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT configured EQUAL 0)
        message(FATAL_ERROR "${order}: the fixture does not configure:\n${output}")
    endif()
    execute_process(COMMAND ${CMAKE_COMMAND} --build ${tree}
                    RESULT_VARIABLE built OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(order STREQUAL "forward" AND NOT built EQUAL 0)
        message(FATAL_ERROR "forward: the fixture does not build:\n${output}")
    endif()
    if(order STREQUAL "reversed")
        if(built EQUAL 0)
            message(FATAL_ERROR "reversed: the source that leans on its neighbour built")
        endif()
        if(NOT output MATCHES "leans_on_neighbour\\.cpp[^\n]*Widget")
            message(FATAL_ERROR "reversed: failed, but not on the leaning source:\n${output}")
        endif()
    endif()
endforeach()
