list(APPEND HTTP_FIXTURE_SOURCES
    support/TestUtil.h support/TestUtil.cpp
    support/HttpFixtureServer.h support/HttpFixtureServer.cpp
    support/FixtureMain.h support/FixtureMain.cpp
)
list(APPEND TEST_SUPPORT_SOURCES
    support/TestMain.cpp
    support/QmlTestUtil.h support/QmlTestUtil.cpp
    support/RunnerProcess.h
    support/VirtualDisplay.h support/VirtualDisplay.cpp
)
