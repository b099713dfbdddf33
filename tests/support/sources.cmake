list(APPEND TEST_SUPPORT_SOURCES
    support/TestMain.cpp
    support/TestUtil.h support/TestUtil.cpp
    support/HttpFixtureServer.h support/HttpFixtureServer.cpp
    support/QmlTestUtil.h support/QmlTestUtil.cpp
)
