#include "WithoutFileRights.h"
#include "testSupport.h"
#include "userDatabaseBackup.h"
#include "userDatabaseFiles.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using namespace userDatabaseFiles;

// Copying the user database file to a backup and a backup over it, on real files.
class tst_backup : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir* m_dir = nullptr;
    mode_t m_umask = 0;

    QString path(const QString& name) const { return m_dir->filePath(name); }

    // Nothing but the named files in the folder: no temporary copy was left.
    static void compareFolder(const QString& folder, QStringList names)
    {
        QStringList present = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
        present.sort();
        names.sort();
        QCOMPARE(present, names);
    }

    // A file of the given kind, as a user might choose it to restore.
    static void makeFile(const QString& kind, const QString& file)
    {
        if (kind == "current" || kind == "old") {
            write(file, {"Roth"}, kind == "old");
        } else if (kind == "text") {
            writeContents(file, "Name;Vorname\nHuber;Anna\n");
        } else if (kind == "empty") {
            writeContents(file, QByteArray());
        } else if (kind == "truncated" || kind == "damaged") {
            QStringList many;
            for (int i = 0; i < 400; ++i)
                many.append(QString("Patient %1 ").arg(i).repeated(20));
            write(file, many);
            QByteArray bytes = contents(file);
            QVERIFY(bytes.size() > 8 * 4096);
            if (kind == "truncated")
                bytes.truncate(bytes.size() / 2);
            else
                bytes.replace(3 * 4096, 4096, QByteArray(4096, '\x5a'));
            writeContents(file, bytes);
        } else if (kind == "no-patients") {
            {
                QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "no-patients");
                db.setDatabaseName(file);
                QVERIFY(db.open());
                QSqlQuery query(db);
                QVERIFY(query.exec("CREATE TABLE T_Calculations (oid TEXT, data BLOB)"));
            }
            QSqlDatabase::removeDatabase("no-patients");
        } else if (kind == "folder") {
            QVERIFY(QDir().mkdir(file));
        } else if (kind == "unreadable") {
            write(file, {"Roth"});
            QVERIFY(QFile::setPermissions(file, QFile::WriteOwner));
        }
    }

private Q_SLOTS:
    void initTestCase()
    {
        initTestEnvironment();
        m_umask = umask(022); // the usual one, under which a plain copy would be readable by all
    }
    void cleanupTestCase() { umask(m_umask); }

    void init()
    {
        m_dir = new QTemporaryDir;
        QVERIFY(QDir(m_dir->path()).mkdir("data"));
        QVERIFY(QDir(m_dir->path()).mkdir("backups"));
        write(path("data/user.db"), {"Huber", "Meier"});
    }

    void cleanup()
    {
        // A folder made read-only by a test must be writable again to be removed.
        QFile::setPermissions(path("data"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile::setPermissions(path("backups"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        delete m_dir;
    }

    void suggestedName()
    {
        QCOMPARE(suggestedBackupFile("/home/anna/Dokumente", QDate(2010, 3, 5)),
                 QString("/home/anna/Dokumente/20100305-Datensicherung.db"));
        QCOMPARE(suggestedBackupFile(QString(), QDate(2024, 12, 31)), QString("/20241231-Datensicherung.db"));
    }

    void backupIsAPrivateCopy_data()
    {
        QTest::addColumn<int>("existingMode"); // -1: no file of that name yet
        QTest::newRow("new file") << -1;
        QTest::newRow("replaces a file readable by all") << 0644;
        QTest::newRow("replaces a read-only file") << 0444;
    }

    void backupIsAPrivateCopy()
    {
        QFETCH(int, existingMode);
        const QString target = path("backups/20100305-Datensicherung.db");
        if (existingMode >= 0) {
            writeContents(target, "an older backup");
            QVERIFY(chmod(QFile::encodeName(target).constData(), mode_t(existingMode)) == 0);
        }
        QVERIFY(chmod(QFile::encodeName(path("data/user.db")).constData(), 0644) == 0);

        QVERIFY(writeBackupFile(path("data/user.db"), target));
        QCOMPARE(contents(target), contents(path("data/user.db")));
        QCOMPARE(mode(target), 0600);
        QCOMPARE(patients(target), QStringList({"Huber", "Meier"}));
        compareFolder(path("backups"), {"20100305-Datensicherung.db"});
    }

    void failedBackupLeavesTargetAlone_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::newRow("target is a folder") << "folder";
        QTest::newRow("folder does not exist") << "missing";
        QTest::newRow("read-only folder") << "read-only";
        QTest::newRow("database file unreadable") << "unreadable";
    }

    void failedBackupLeavesTargetAlone()
    {
        QFETCH(QString, setup);
        QString target = path("backups/backup.db");
        writeContents(target, "the previous backup");
        const QByteArray database = contents(path("data/user.db"));

        if (setup == "folder") {
            target = path("backups/folder.db");
            QVERIFY(QDir().mkdir(target));
        } else if (setup == "missing") {
            target = path("backups/missing/backup.db");
        } else if (setup == "read-only") {
            QVERIFY(QFile::setPermissions(path("backups"), QFile::ReadOwner | QFile::ExeOwner));
        } else if (setup == "unreadable") {
            QVERIFY(QFile::setPermissions(path("data/user.db"), QFile::WriteOwner));
        }
        {
            WithoutFileRights asAnyUser;
            QVERIFY(!writeBackupFile(path("data/user.db"), target));
        }
        QCOMPARE(contents(path("backups/backup.db")), QByteArray("the previous backup"));
        QFile::setPermissions(path("data/user.db"), QFile::ReadOwner | QFile::WriteOwner);
        QCOMPARE(contents(path("data/user.db")), database);
        QStringList files = {"backup.db"};
        compareFolder(path("backups"), files);
    }

    void soundFiles_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("sound");
        QTest::newRow("backup of the program") << "current" << true;
        QTest::newRow("backup with the old schema") << "old" << true;
        QTest::newRow("text file") << "text" << false;
        QTest::newRow("empty file") << "empty" << false;
        QTest::newRow("truncated database") << "truncated" << false;
        QTest::newRow("database without T_Patients") << "no-patients" << false;
        QTest::newRow("damaged page") << "damaged" << false;
        QTest::newRow("no such file") << "missing" << false;
    }

    void soundFiles()
    {
        QFETCH(QString, kind);
        QFETCH(bool, sound);
        const QString file = path("backups/chosen.db");
        makeFile(kind, file);
        QCOMPARE(isSoundUserDatabase(file), sound);
    }

    void restoreInstallsAPrivateCopy_data()
    {
        QTest::addColumn<bool>("oldSchema");
        QTest::addColumn<int>("backupMode");
        QTest::newRow("backup of the program") << false << 0644;
        QTest::newRow("read-only backup") << false << 0444;
        QTest::newRow("old schema, read-only") << true << 0444;
    }

    void restoreInstallsAPrivateCopy()
    {
        QFETCH(bool, oldSchema);
        QFETCH(int, backupMode);
        const QString backup = path("backups/backup.db");
        write(backup, {"Roth", "Albers"}, oldSchema);
        QVERIFY(chmod(QFile::encodeName(backup).constData(), mode_t(backupMode)) == 0);
        QVERIFY(chmod(QFile::encodeName(path("data/user.db")).constData(), 0644) == 0);
        {
            WithoutFileRights asAnyUser;
            QVERIFY(restoreBackupFile(backup, path("data/user.db")));
        }
        QCOMPARE(contents(path("data/user.db")), contents(backup));
        QCOMPARE(mode(path("data/user.db")), 0600);
        QCOMPARE(patients(path("data/user.db")), QStringList({"Albers", "Roth"}));
        compareFolder(path("data"), {"user.db"});
        QCOMPARE(mode(backup), backupMode); // the backup itself is left as it was
    }

    void refusedRestoreReplacesNothing_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("text file") << "text";
        QTest::newRow("truncated database") << "truncated";
        QTest::newRow("database without T_Patients") << "no-patients";
        QTest::newRow("damaged page") << "damaged";
        QTest::newRow("no such file") << "missing";
        QTest::newRow("a folder") << "folder";
        QTest::newRow("unreadable backup") << "unreadable";
        QTest::newRow("data folder read-only") << "read-only";
    }

    void refusedRestoreReplacesNothing()
    {
        QFETCH(QString, kind);
        const QString backup = path("backups/backup.db");
        if (kind == "read-only") {
            write(backup, {"Roth"});
            QVERIFY(QFile::setPermissions(path("data"), QFile::ReadOwner | QFile::ExeOwner));
        } else {
            makeFile(kind, backup);
        }
        const QByteArray before = contents(path("data/user.db"));
        {
            WithoutFileRights asAnyUser;
            QVERIFY(!restoreBackupFile(backup, path("data/user.db")));
        }
        QCOMPARE(contents(path("data/user.db")), before);
        QCOMPARE(patients(path("data/user.db")), QStringList({"Huber", "Meier"}));
        compareFolder(path("data"), {"user.db"});
    }
};

QTEST_MAIN(tst_backup)
#include "tst_backup.moc"
