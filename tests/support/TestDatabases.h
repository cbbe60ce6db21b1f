#pragma once

#include <QString>
#include <QTemporaryDir>

#include <memory>

// Both databases, opened through the program's own openDatabases() in a fresh
// temporary data directory, and closed again when the object goes.
class TestDatabases
{
public:
    TestDatabases();
    ~TestDatabases();

    bool isOpen() const { return m_open; }
    QString dataPath() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    bool m_open = false;
};

// The start of a test on the databases, for init(): fresh temporary settings,
// no recorded message boxes, and both databases opened anew into databases. A
// database that does not open fails the test.
void startFresh(std::unique_ptr<TestDatabases>& databases);
