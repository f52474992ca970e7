# The Windows program and its checks, registered with the Linux test build:
# the cross build (scripts/build-msi.sh --tests: the program, the test programs
# and the installer; it installs what it needs) is the setup of the others,
# which read the resources back, run the program and the Windows unit tests
# under Wine and Xvfb, and install, upgrade and remove the installer there.
option(TESSMAREN_WINDOWS_CHECKS "cross-build the Windows program and check it under Wine" ON)

if(TESSMAREN_WINDOWS_CHECKS)
  set(windows_build_dir "${CMAKE_SOURCE_DIR}/build-windows")
  set(windows_tests_dir "${CMAKE_SOURCE_DIR}/tests/windows")

  add_test(NAME windows_build COMMAND bash "${CMAKE_SOURCE_DIR}/scripts/build-msi.sh" --tests)
  set_tests_properties(windows_build PROPERTIES FIXTURES_SETUP windows_program TIMEOUT 3000)

  add_test(NAME windows_resources
           COMMAND /usr/bin/python3 -m unittest -v check_resources
           WORKING_DIRECTORY "${windows_tests_dir}")
  add_test(NAME windows_missing_runtime_under_wine
           COMMAND /usr/bin/python3 -m unittest -v wine_checks.MissingRuntime
           WORKING_DIRECTORY "${windows_tests_dir}")
  add_test(NAME windows_unit_tests_under_wine
           COMMAND /usr/bin/python3 -m unittest -v wine_checks.WindowsUnitTests
           WORKING_DIRECTORY "${windows_tests_dir}")
  add_test(NAME windows_standin_runtime_under_wine
           COMMAND /usr/bin/python3 -m unittest -v standin_checks
           WORKING_DIRECTORY "${windows_tests_dir}")
  add_test(NAME windows_installer_under_wine
           COMMAND /usr/bin/python3 -m unittest -v msi_checks
           WORKING_DIRECTORY "${windows_tests_dir}")
  set_tests_properties(windows_resources windows_missing_runtime_under_wine windows_unit_tests_under_wine
                       windows_standin_runtime_under_wine windows_installer_under_wine
    PROPERTIES FIXTURES_REQUIRED windows_program
               ENVIRONMENT "TESSMAREN_WINDOWS_BUILD=${windows_build_dir};TESSMAREN_EXE=${windows_build_dir}/tessmaren.exe"
               TIMEOUT 900)
  set_tests_properties(windows_missing_runtime_under_wine windows_unit_tests_under_wine
                       windows_standin_runtime_under_wine windows_installer_under_wine
    PROPERTIES RESOURCE_LOCK wine)
endif()
