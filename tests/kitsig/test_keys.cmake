# The throw-away keys of the kit signature tests, made once per build tree at configure time (a
# new tree makes new ones): HX_TEST_KIT_KEYS holds kit-key.pem, kit-key.pub.pem and vectors.cpp.
find_package(Python3 COMPONENTS Interpreter REQUIRED)
set(HX_TEST_KIT_KEYS ${CMAKE_BINARY_DIR}/test-kit-keys)
if(NOT EXISTS ${HX_TEST_KIT_KEYS}/vectors.cpp)
  execute_process(COMMAND ${Python3_EXECUTABLE} -B ${CMAKE_CURRENT_LIST_DIR}/make_test_keys.py
                          ${HX_TEST_KIT_KEYS}
                  RESULT_VARIABLE failed ERROR_VARIABLE why)
  if(failed)
    message(FATAL_ERROR "The kit signature tests' keys could not be made: ${why}")
  endif()
endif()
