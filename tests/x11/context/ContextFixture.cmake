# Programs and libraries the context fixtures (TestWindow, AtspiBus, FakeBrowser) need; used
# by the X11 tests and by the context benchmark.
find_package(PkgConfig REQUIRED)
pkg_check_modules(CONTEXT_FIXTURE_XCB REQUIRED IMPORTED_TARGET xcb)
# Debian's own interpreter: it has the GTK and AT-SPI bindings the stand-in browser uses.
find_program(CONTEXT_FIXTURE_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)
find_program(CONTEXT_FIXTURE_DBUS_DAEMON dbus-daemon REQUIRED)
find_program(CONTEXT_FIXTURE_REGISTRYD at-spi2-registryd PATHS /usr/libexec /usr/lib/at-spi2-core NO_DEFAULT_PATH REQUIRED)
set(CONTEXT_FIXTURE_DIR ${CMAKE_CURRENT_LIST_DIR})

function(context_fixture target)
  target_sources(${target} PRIVATE ${CONTEXT_FIXTURE_DIR}/TestWindow.cpp ${CONTEXT_FIXTURE_DIR}/TestWindow.h
    ${CONTEXT_FIXTURE_DIR}/AtspiFixture.h)
  target_include_directories(${target} PRIVATE ${CONTEXT_FIXTURE_DIR})
  target_link_libraries(${target} PRIVATE PkgConfig::CONTEXT_FIXTURE_XCB)
  target_compile_definitions(${target} PRIVATE
    SYSTEM_PYTHON="${CONTEXT_FIXTURE_PYTHON}"
    FAKE_BROWSER="${CONTEXT_FIXTURE_DIR}/fake_browser.py"
    DBUS_DAEMON="${CONTEXT_FIXTURE_DBUS_DAEMON}"
    ATSPI_REGISTRYD="${CONTEXT_FIXTURE_REGISTRYD}")
endfunction()
