/*
 * Opens the program's databases in a temporary data directory that each TestDatabases object owns,
 * and closes them when it goes; startFresh builds one for each test.
 */
#include "TestDatabases.h"

#include "databases.h"
#include "rpMessageBox.h"
#include "startup.h"
#include "testSupport.h"

#include <QTest>

TestDatabases::TestDatabases()
{
    U3Environment environment;
    environment.appDataPath = m_dir.path();
    settleDirectories(environment);
    m_open = openDatabases();
}

TestDatabases::~TestDatabases()
{
    closeDatabases();
}

void startFresh(std::unique_ptr<TestDatabases>& databases)
{
    resetTestSettings();
    rpMessageBox::clear();
    databases = std::make_unique<TestDatabases>();
    QVERIFY(databases->isOpen());
}
