#pragma once

#include <QString>
#include <QTemporaryDir>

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
