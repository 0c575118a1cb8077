# Each target takes every source file in its folder, so adding a file needs no list edit.
function(corvanta_sources out dir)
  file(GLOB_RECURSE found CONFIGURE_DEPENDS "${dir}/*.cpp" "${dir}/*.h")
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# The Qt headers the interface's files use most, precompiled once for each target that has widgets.
# All of <QtWidgets> would cost every file seconds of template work whether it uses them or not.
set(CORVANTA_QT_PRECOMPILED_HEADERS <string> <vector> <optional> <QObject> <QString> <QTimer> <QPointer>
  <QEvent> <QMouseEvent> <QClipboard> <QMimeData> <QScreen> <QSocketNotifier> <QTextCursor> <QVariantAnimation>
  <QPainter> <QWidget> <QLabel> <QVBoxLayout> <QHBoxLayout> <QStackedLayout> <QToolButton> <QPushButton>
  <QButtonGroup> <QCheckBox> <QComboBox> <QLineEdit> <QPlainTextEdit> <QTextBrowser> <QMenu> <QScrollArea>
  <QScrollBar> <QStackedWidget> <QGraphicsOpacityEffect>)

# A GoogleTest executable over every source file of a folder under Tests/. WIDGETS: its files test
# the interface, and the Qt headers the interface uses most are precompiled with GoogleTest's.
function(corvanta_test_executable name)
  cmake_parse_arguments(ARG "WIDGETS" "" "LIBRARIES" ${ARGN})
  corvanta_sources(sources "${CMAKE_CURRENT_SOURCE_DIR}")
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES} GTest::gtest GTest::gmock CorvantaTestMain)
  target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}/Tests")
  target_precompile_headers(${name} PRIVATE <gtest/gtest.h> <gmock/gmock.h> <string> <vector> <optional>)
  if(ARG_WIDGETS)
    target_precompile_headers(${name} PRIVATE ${CORVANTA_QT_PRECOMPILED_HEADERS} <QApplication> <QTest>)
  endif()
  # A test's own lines run once each: optimising them buys nothing and costs a third of their
  # compile time. The code under test keeps its own flags in its libraries. At -Og GCC cannot follow
  # std::stop_source and the like far enough and warns of uninitialised values that are not.
  target_compile_options(${name} PRIVATE -Og -Wno-maybe-uninitialized)
  # Eight test files compile as one: the headers they share (GoogleTest, Qt, the code under test) are
  # read and instantiated once instead of eight times, which halves the tests' build. A test file's
  # fixtures live in an unnamed namespace, which GCC flags once the file is included rather than
  # compiled on its own. The eight share that namespace: a helper named like another test file's
  # clashes, or hides a name the other file takes from a header, so name helpers after their own
  # file's subject.
  set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  target_compile_options(${name} PRIVATE -Wno-subobject-linkage)
  target_compile_definitions(${name} PRIVATE
    CORVANTA_FIXTURES_DIR="${PROJECT_SOURCE_DIR}/Tests/Fixtures"
    CORVANTA_TEST_BINARY_DIR="${CMAKE_CURRENT_BINARY_DIR}")
  # Tests that drive the terminal-session server run the one built here, never another on PATH.
  if(TARGET quolt)
    target_compile_definitions(${name} PRIVATE CORVANTA_QUOLT_PATH="$<TARGET_FILE:quolt>")
    add_dependencies(${name} quolt)
  endif()
  # The sandbox tests run the runner built here and the set-up script of this checkout.
  if(TARGET corvanta-sandbox)
    target_compile_definitions(${name} PRIVATE CORVANTA_SANDBOX_RUNNER_PATH="$<TARGET_FILE:corvanta-sandbox>"
      CORVANTA_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
    add_dependencies(${name} corvanta-sandbox)
  endif()
  include(GoogleTest)
  # Each test's own folders lie in the run's folder, which the end of the run removes with whatever
  # a test that died left there.
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
    ENVIRONMENT_MODIFICATION "CORVANTA_TEST_RUN_FOLDER=set:${CORVANTA_TEST_RUN_FOLDER}"
    FIXTURES_REQUIRED MachineFolders)
endfunction()
