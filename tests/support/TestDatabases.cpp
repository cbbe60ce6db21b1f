#include "TestDatabases.h"

#include "databases.h"
#include "startup.h"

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
