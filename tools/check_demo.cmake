# Runs make_demo and compares its output with the committed examples/demo.ppm.
execute_process(COMMAND ${TOOL} ${PICTURES} ${OUTPUT} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "make_demo failed: ${result}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUTPUT} ${COMMITTED} RESULT_VARIABLE differs)
if(NOT differs EQUAL 0)
  message(FATAL_ERROR "examples/demo.ppm differs from what make_demo writes; run\n"
                      "  ${TOOL} tests/data examples/demo.ppm\nand commit it")
endif()
