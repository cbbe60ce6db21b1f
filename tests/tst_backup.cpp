#include "FileHolder.h"
#include "FileSyncs.h"
#include "TestDatabases.h"
#include "WithoutFileRights.h"
#include "databases.h"
#include "rpCalculation.h"
#include "rpCalculationList.h"
#include "rpMessageBox.h"
#include "rpPatientManagement.h"
#include "startup.h"
#include "testSql.h"
#include "testSupport.h"
#include "treeOutline.h"
#include "userDatabaseBackup.h"
#include "userDatabaseFiles.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include <sys/stat.h>
#include <unistd.h>

using namespace userDatabaseFiles;

namespace
{
// What a file dialog showed before it was answered.
struct DialogSeen
{
    bool opened = false;
    QString title;
    QStringList filters;
    QString directory;
    QString selected;
    QString proposed; // the name in the dialog's name field
};

// Answers the next file dialog with the file, or cancels it for an empty name.
void answerFileDialog(DialogSeen* seen, const QString& file, int timeoutMs = 5000)
{
    answerNextModal(
        [seen, file](QWidget* modal) {
            auto dialog = qobject_cast<QFileDialog*>(modal);
            seen->opened = dialog != nullptr;
            if (dialog) {
                seen->title = dialog->windowTitle();
                seen->filters = dialog->nameFilters();
                seen->directory = dialog->directory().absolutePath();
                seen->selected = dialog->selectedFiles().value(0);
                if (auto edit = dialog->findChild<QLineEdit*>("fileNameEdit"))
                    seen->proposed = edit->text();
            }
            if (file.isEmpty())
                static_cast<QDialog*>(modal)->reject();
            else
                chooseFile(file)(modal);
        },
        timeoutMs);
}
} // namespace

// Copying the user database file to a backup and a backup over it, on real files.
class tst_backup : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_home;
    QTemporaryDir* m_dir = nullptr;
    // The usual umask, under which a plain copy would be readable by all.
    ScopedUmask m_umask{022};

    QString path(const QString& name) const { return m_dir->filePath(name); }

    // Nothing but the named files in the folder: no temporary copy was left.
    static void compareFolder(const QString& folder, QStringList names)
    {
        QStringList present = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
        present.sort();
        names.sort();
        QCOMPARE(present, names);
    }

    // The first column of the statement's first row, read by a connection of its own.
    static QString valueIn(const QString& file, const QString& statement)
    {
        QString value;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "value");
            db.setDatabaseName(file);
            QSqlQuery query(db);
            if (db.open() && query.exec(statement) && query.next())
                value = query.value(0).toString();
        }
        QSqlDatabase::removeDatabase("value");
        return value;
    }

    // A start of the program on the data folder, as far as its databases go.
    static bool startOn(const QString& data)
    {
        U3Environment environment;
        environment.appDataPath = data;
        settleDirectories(environment);
        return openDatabases();
    }

    // A copy of a live file in WAL mode as another tool has it open: its
    // last patients are in the copied -wal alone.
    static void copyLiveWal(const QString& live, const QString& copy, int patients)
    {
        QVERIFY(QFile::exists(live));
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "tool");
            db.setDatabaseName(live);
            QVERIFY(db.open());
            QSqlQuery query(db);
            QVERIFY(query.exec("PRAGMA journal_mode=WAL"));
            QVERIFY(query.exec("PRAGMA wal_autocheckpoint=0"));
            QVERIFY(db.transaction());
            for (int i = 0; i < patients; ++i)
                QVERIFY(query.exec(QString("INSERT INTO T_Patients (oid, name) VALUES ('{wal%1}', 'Wal %1')").arg(i)));
            QVERIFY(db.commit());
            QVERIFY(QFile::copy(live, copy));
            QVERIFY(QFile::copy(live + "-wal", copy + "-wal"));
        }
        QSqlDatabase::removeDatabase("tool");
    }

    static QStringList entriesOf(const QString& folder)
    {
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

    static void execOn(const QString& file, const QStringList& statements)
    {
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "make-file");
            db.setDatabaseName(file);
            QVERIFY(db.open());
            QSqlQuery query(db);
            for (const QString& statement : statements)
                QVERIFY2(query.exec(statement), qPrintable(statement));
        }
        QSqlDatabase::removeDatabase("make-file");
    }

    // The file's schema, "type name: sql" sorted; with programs, the schema a
    // user database of the program's own has.
    static QStringList schema(const QString& file, bool programs = false)
    {
        QStringList entries;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "schema");
            db.setDatabaseName(programs ? ":memory:" : file);
            if (db.open()) {
                QSqlQuery query(db);
                if (programs)
                    for (const QString& statement : userSchemaStatements())
                        query.exec(statement);
                query.exec("SELECT type, name, sql FROM sqlite_master");
                while (query.next())
                    entries << query.value(0).toString() + " " + query.value(1).toString() + ": " +
                                   query.value(2).toString();
            }
        }
        QSqlDatabase::removeDatabase("schema");
        entries.sort();
        return entries;
    }

    // The patients' names, sorted here: the file may declare a collation the
    // program lacks.
    static QStringList sortedNames(const QString& file)
    {
        QStringList names;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "names");
            db.setDatabaseName(file);
            QSqlQuery query(db);
            if (db.open() && query.exec("SELECT name FROM T_Patients"))
                while (query.next())
                    names << query.value(0).toString();
        }
        QSqlDatabase::removeDatabase("names");
        names.sort();
        return names;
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
        } else if (kind == "wal") {
            write(file, {"Roth"});
            execOn(file, {"PRAGMA journal_mode=WAL"});
            QCOMPARE(contents(file).mid(18, 2), QByteArray("\x02\x02"));
        } else if (kind == "utf16") {
            execOn(file, {"PRAGMA encoding = 'UTF-16le'", "CREATE TABLE Notizen (text)"});
            write(file, {"Roth", "Ärzte"});
        } else if (kind == "no-patients") {
            execOn(file, {"CREATE TABLE T_Calculations (oid TEXT, data BLOB)"});
        } else if (kind == "other-patient-columns") {
            execOn(file, {"CREATE TABLE T_Patients (id, vorname)", "INSERT INTO T_Patients VALUES (1, 'Anna')"});
        } else if (kind == "other-consultation-columns" || kind == "calculations-without-data") {
            write(file, {"Roth"});
            const bool consultations = kind == "other-consultation-columns";
            execOn(file, {consultations ? "DROP TABLE T_Consultations" : "DROP TABLE T_Calculations",
                          consultations ? "CREATE TABLE T_Consultations (id, patient, text)"
                                        : "CREATE TABLE T_Calculations (oid TEXT, patientoid TEXT, date DATETIME, "
                                          "description TEXT)"});
        } else if (kind == "patients-only" || kind == "extra-column") {
            write(file, {"Roth"}, kind == "patients-only");
            if (kind == "patients-only")
                execOn(file, {"DROP TABLE T_Consultations", "DROP TABLE T_Calculations"});
            else
                execOn(file, {"ALTER TABLE T_Patients ADD COLUMN nickname TEXT"});
        } else if (kind == "consultations-view") {
            // Every column is there, but rows cannot be written into a view.
            write(file, {"Roth"});
            execOn(file, {"ALTER TABLE T_Consultations RENAME TO Konsultationen",
                          "CREATE VIEW T_Consultations AS SELECT * FROM Konsultationen"});
        } else if (kind == "calculations-view-of-nothing") {
            write(file, {"Roth"});
            execOn(file, {"DROP TABLE T_Calculations", "CREATE VIEW T_Calculations AS SELECT * FROM Weg"});
        } else if (kind == "patients-virtual") {
            // As another tool may leave it: a virtual table whose module this
            // program does not have. SQLite then fails every statement.
            write(file, {});
            execOn(file, {"DROP TABLE T_Patients", "PRAGMA writable_schema=ON",
                          "INSERT INTO sqlite_master VALUES ('table', 'T_Patients', 'T_Patients', 0, "
                          "'CREATE VIRTUAL TABLE T_Patients USING unbekannt(oid, name, forename)')"});
        } else if (kind.startsWith("patients-")) {
            // T_Patients declared otherwise around its oid, holding Roth.
            const QString current = userSchemaStatements().at(0);
            QString patientsTable = current;
            QStringList afterwards;
            if (kind == "patients-without-unique" || kind == "patients-repeated-oid") {
                patientsTable.remove(", UNIQUE (oid)");
                if (kind == "patients-repeated-oid")
                    afterwards << "INSERT INTO T_Patients (oid, name) VALUES ('{p0}', 'Roth-Zwei')";
            } else if (kind == "patients-unique-with-name") {
                patientsTable.replace("UNIQUE (oid)", "UNIQUE (oid, name)");
            } else if (kind == "patients-partial-unique") {
                patientsTable.remove(", UNIQUE (oid)");
                afterwards << "CREATE UNIQUE INDEX T_Patients_oid ON T_Patients (oid) WHERE name IS NOT NULL";
            } else if (kind == "patients-unique-index") {
                patientsTable.remove(", UNIQUE (oid)");
                afterwards << "CREATE UNIQUE INDEX T_Patients_oid ON T_Patients (oid)";
            } else if (kind == "patients-oid-primary-key" || kind == "patients-without-rowid") {
                patientsTable.remove(", UNIQUE (oid)").replace("(oid TEXT,", "(oid TEXT PRIMARY KEY,");
                if (kind == "patients-without-rowid")
                    patientsTable += " WITHOUT ROWID";
            } else if (kind == "patients-unknown-collation") {
                // Passes every check of the file's structure; its rows can
                // only be listed by name with a collation the program lacks.
                afterwards << "PRAGMA writable_schema=ON"
                           << "UPDATE sqlite_master SET sql = replace(sql, ', name TEXT,', "
                              "', name TEXT COLLATE unbekannt,') WHERE name = 'T_Patients'";
            }
            QVERIFY2(patientsTable != current || !afterwards.isEmpty(), qPrintable(kind));
            write(file, {});
            execOn(file, QStringList({"DROP TABLE T_Patients", patientsTable,
                                      "INSERT INTO T_Patients (oid, name) VALUES ('{p0}', 'Roth')"}) +
                             afterwards);
        } else if (kind == "calculations-name-taken") {
            // T_Calculations is absent and is made when the file is opened,
            // but an index holds its name.
            write(file, {"Roth"});
            execOn(file, {"DROP TABLE T_Calculations", "CREATE INDEX T_Calculations ON T_Patients (name)"});
        } else if (kind == "folder") {
            QVERIFY(QDir().mkdir(file));
        } else if (kind == "unreadable") {
            write(file, {"Roth"});
            QVERIFY(QFile::setPermissions(file, QFile::WriteOwner));
        }
    }

    // The program's own user database, in its data directory, with an open window.
    std::unique_ptr<TestDatabases> m_db;
    std::unique_ptr<rpPatientManagement> m_window;

    rpPatientManagement* openWindow()
    {
        m_db = std::make_unique<TestDatabases>();
        if (!m_db->isOpen())
            qFatal("databases not open");
        testSql::exec("INSERT INTO T_Patients (oid, name, forename) VALUES ('{h}', 'Huber', 'Anna'), "
                      "('{m}', 'Meier', NULL)");
        testSql::exec("INSERT INTO T_Consultations (oid, patientoid, date, diagnosis) VALUES "
                      "('{h1}', '{h}', '2024-01-10', 'Husten')");
        m_window = std::make_unique<rpPatientManagement>();
        m_window->show();
        return m_window.get();
    }
    // Empties the home and makes an empty documents folder in it, or none;
    // returns the folder a dialog then starts in.
    QString setDocumentsFolder(bool exists)
    {
        QDir home(m_home.path());
        for (const QString& name : home.entryList(QDir::Files))
            home.remove(name);
        if (!QDir(home.filePath("Documents")).removeRecursively())
            qFatal("documents folder not removed");
        if (exists) {
            if (!home.mkpath("Documents"))
                qFatal("no documents folder");
            return home.filePath("Documents");
        }
        return home.path();
    }
    QString userDatabase() const { return m_db->dataPath() + "/user.db"; }
    QAction* action(const char* name) { return m_window->findChild<QAction*>(name); }
    QTreeWidget* patientList() { return m_window->findChild<QTreeWidget*>("_patientList"); }

    static void verifyBox(QMessageBox::Icon icon, QWidget* parent, const QString& text)
    {
        const rpMessageBox::Shown box = rpMessageBox::last();
        QCOMPARE(box.icon, icon);
        QCOMPARE(box.parent.data(), parent);
        QCOMPARE(box.title, QString("Zavuzeduvad"));
        QCOMPARE(box.text, text);
        QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A home of our own, with a documents folder for the dialogs to start in.
        QVERIFY(m_home.isValid());
        QVERIFY(QDir(m_home.path()).mkdir("Documents"));
        qputenv("HOME", QFile::encodeName(m_home.path()));
        initTestEnvironment();
    }

    void init()
    {
        m_dir = new QTemporaryDir;
        QVERIFY(QDir(m_dir->path()).mkdir("data"));
        QVERIFY(QDir(m_dir->path()).mkdir("backups"));
        write(path("data/user.db"), {"Huber", "Meier"});
    }

    void cleanup()
    {
        m_window.reset();
        m_db.reset();
        rpMessageBox::clear();
        QDir(m_home.path()).mkpath("Documents");
        // A folder made read-only by a test must be writable again to be removed.
        QFile::setPermissions(path("data"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile::setPermissions(path("backups"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile::setPermissions(path("drive"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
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
        QCOMPARE(valueIn(target, "PRAGMA integrity_check"), QString("ok"));
        QCOMPARE(fileMode(target), QString("600"));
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
        QTest::newRow("link that leads nowhere") << "dangling link";
        QTest::newRow("link into a read-only folder") << "link into read-only";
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
        } else if (setup.contains("link")) {
            QVERIFY(QDir(m_dir->path()).mkdir("drive"));
            if (setup == "link into read-only") {
                writeContents(path("drive/backup.db"), "the backup on the drive");
                QVERIFY(QFile::setPermissions(path("drive"), QFile::ReadOwner | QFile::ExeOwner));
            }
            target = path("backups/link.db");
            QVERIFY(QFile::link(path("drive/backup.db"), target));
        }
        {
            WithoutFileRights asAnyUser;
            QVERIFY(!writeBackupFile(path("data/user.db"), target));
        }
        QCOMPARE(contents(path("backups/backup.db")), QByteArray("the previous backup"));
        QFile::setPermissions(path("data/user.db"), QFile::ReadOwner | QFile::WriteOwner);
        QCOMPARE(contents(path("data/user.db")), database);
        QStringList files = {"backup.db"};
        if (setup.contains("link")) {
            files << "link.db";
            QCOMPARE(QFileInfo(target).symLinkTarget(), path("drive/backup.db"));
            QFile::setPermissions(path("drive"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            compareFolder(path("drive"), setup == "dangling link" ? QStringList() : QStringList("backup.db"));
            if (setup != "dangling link")
                QCOMPARE(contents(path("drive/backup.db")), QByteArray("the backup on the drive"));
        }
        compareFolder(path("backups"), files);
    }

    // A name the user keeps as a link, to a backup drive say: the backup is
    // written to the file the link names (through a chain of links as well),
    // which takes its name once complete, and that folder is synced after the
    // rename so that the name outlives a power cut. The links stay links.
    void backupThroughALinkWritesTheFileItNames_data()
    {
        QTest::addColumn<bool>("chain");
        QTest::newRow("one link") << false;
        QTest::newRow("a link to a link") << true;
    }

    void backupThroughALinkWritesTheFileItNames()
    {
        QFETCH(bool, chain);
        QVERIFY(QDir(m_dir->path()).mkdir("drive") && QDir(m_dir->path()).mkdir("links"));
        writeContents(path("drive/Sicherung.db"), "an older backup");
        QVERIFY(QFile::link("../drive/Sicherung.db", path(chain ? "links/inner.db" : "links/Sicherung.db")));
        if (chain)
            QVERIFY(QFile::link("inner.db", path("links/Sicherung.db")));
        const QString drive = QFileInfo(path("drive")).canonicalFilePath();
        QStringList events;
        {
            const FileSyncs syncs;
            QVERIFY(writeBackupFile(path("data/user.db"), path("links/Sicherung.db")));
            events = syncs.events();
        }
        QCOMPARE(patients(path("drive/Sicherung.db")), QStringList({"Huber", "Meier"}));
        QCOMPARE(valueIn(path("drive/Sicherung.db"), "PRAGMA integrity_check"), QString("ok"));
        QCOMPARE(QFileInfo(path("links/Sicherung.db")).symLinkTarget(),
                 path(chain ? "links/inner.db" : "drive/Sicherung.db"));
        compareFolder(path("drive"), {"Sicherung.db"});
        compareFolder(path("links"), chain ? QStringList({"Sicherung.db", "inner.db"}) : QStringList("Sicherung.db"));
        const qsizetype renamed = events.indexOf("rename " + drive + "/Sicherung.db");
        QVERIFY2(renamed >= 0, qPrintable(events.join('\n')));
        QVERIFY2(events.indexOf("sync " + drive, renamed) > renamed, qPrintable(events.join('\n')));
    }

    // Which files are taken: only the rows of the user tables come from the
    // chosen file, so its own declarations around them do not matter, while a
    // file that is no sound user database, or whose rows the program's tables
    // cannot take, is refused.
    void whichFilesAreTaken_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("taken");
        QTest::newRow("backup of the program") << "current" << true;
        QTest::newRow("backup with the old schema") << "old" << true;
        QTest::newRow("backup in WAL mode") << "wal" << true;
        QTest::newRow("backup in UTF-16") << "utf16" << true;
        QTest::newRow("old schema, T_Patients alone") << "patients-only" << true;
        QTest::newRow("T_Patients with a further column") << "extra-column" << true;
        QTest::newRow("text file") << "text" << false;
        QTest::newRow("empty file") << "empty" << false;
        QTest::newRow("truncated database") << "truncated" << false;
        QTest::newRow("database without T_Patients") << "no-patients" << false;
        QTest::newRow("damaged page") << "damaged" << false;
        QTest::newRow("no such file") << "missing" << false;
        QTest::newRow("T_Patients with other columns") << "other-patient-columns" << false;
        QTest::newRow("T_Consultations with other columns") << "other-consultation-columns" << false;
        QTest::newRow("T_Calculations without data") << "calculations-without-data" << false;
        QTest::newRow("T_Consultations a view with every column") << "consultations-view" << false;
        QTest::newRow("T_Calculations a view of a missing table") << "calculations-view-of-nothing" << false;
        QTest::newRow("T_Patients a virtual table of an unknown module") << "patients-virtual" << false;
        QTest::newRow("T_Patients without UNIQUE (oid), an oid twice") << "patients-repeated-oid" << false;
        QTest::newRow("T_Patients without rowids") << "patients-without-rowid" << false;
        QTest::newRow("T_Patients without UNIQUE (oid)") << "patients-without-unique" << true;
        QTest::newRow("T_Patients unique on oid and name together") << "patients-unique-with-name" << true;
        QTest::newRow("T_Patients unique on oid for named rows only") << "patients-partial-unique" << true;
        QTest::newRow("T_Patients unique on oid by an index of its own") << "patients-unique-index" << true;
        QTest::newRow("T_Patients with oid as its primary key") << "patients-oid-primary-key" << true;
        QTest::newRow("T_Patients with a collation the program lacks") << "patients-unknown-collation" << true;
        QTest::newRow("an index named T_Calculations") << "calculations-name-taken" << true;
    }

    void whichFilesAreTaken()
    {
        QFETCH(QString, kind);
        QFETCH(bool, taken);
        const QString file = path("backups/chosen.db");
        makeFile(kind, file);
        const QByteArray before = contents(file);
        const QByteArray database = contents(path("data/user.db"));
        QCOMPARE(restoreBackupFile(file, path("data/user.db")), taken);
        // The chosen file is only read: nothing is written into it or beside it.
        QCOMPARE(contents(file), before);
        compareFolder(path("backups"), kind == "missing" ? QStringList() : QStringList("chosen.db"));
        compareFolder(path("data"), {"user.db"});
        if (!taken) {
            QCOMPARE(contents(path("data/user.db")), database);
            return;
        }
        QCOMPARE(patients(path("data/user.db")), sortedNames(file));
        QCOMPARE(schema(path("data/user.db")), schema(path("data/user.db"), true));
    }

    // An old-schema backup comes the way an old file is converted: a number
    // stored as REAL keeps the text the window showed for it.
    void oldBackupShowsNumbersAsBefore()
    {
        const QString backup = path("backups/backup.db");
        write(backup, {}, true);
        execOn(backup, {"INSERT INTO T_Patients (oid, name, zipcode, tel1, fax) VALUES "
                        "('{a}', 'Roth', '01234', '0.30000000000000004', '1e400')"});
        QVERIFY(restoreBackupFile(backup, path("data/user.db")));
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "restored");
            db.setDatabaseName(path("data/user.db"));
            QVERIFY(db.open());
            QSqlQuery query(db);
            QVERIFY(query.exec("SELECT zipcode, tel1, fax, typeof(zipcode) || typeof(tel1) || typeof(fax) "
                               "FROM T_Patients") &&
                    query.next());
            QCOMPARE(query.value(0).toString(), QString("1234")); // lost in the old file already
            QCOMPARE(query.value(1).toString(), QString("0.30000000000000004"));
            QCOMPARE(query.value(2).toString(), QString("inf"));
            QCOMPARE(query.value(3).toString(), QString("texttexttext"));
        }
        QSqlDatabase::removeDatabase("restored");
    }

    // The restore reads the file through an SQLite URI: no character of a folder's name may get lost on the way.
    void checkedUnderAnyName()
    {
        const QString folder = path("Jürgen Müller #1 ?%20&x=y");
        QVERIFY(QDir().mkdir(folder));
        const QString file = folder + "/Sicherung vom 5.3.db";
        makeFile("wal", file);
        QVERIFY(restoreBackupFile(file, folder + "/user.db"));
        compareFolder(folder, {"Sicherung vom 5.3.db", "user.db"});
    }

    // A backup as it lies while another tool has it open in WAL mode: a new
    // patient and an edit are committed into its -wal alone. Both come with
    // the restore, read from a private copy that is gone afterwards; the two
    // files stay as they were, and nothing appears beside them.
    void walBackupComesWithItsTransactions()
    {
        QTemporaryDir tool;
        const QString live = tool.filePath("praxis.db");
        write(live, {"Roth"});
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "tool");
            db.setDatabaseName(live);
            QVERIFY(db.open());
            QSqlQuery query(db);
            QVERIFY(query.exec("PRAGMA journal_mode=WAL"));
            QVERIFY(query.exec("PRAGMA wal_autocheckpoint=0"));
            QVERIFY(query.exec("INSERT INTO T_Patients (oid, name) VALUES ('{a}', 'Albers')"));
            QVERIFY(query.exec("UPDATE T_Patients SET street = 'Ring 1' WHERE name = 'Roth'"));
            // Copied while the tool still has them open.
            QVERIFY(QFile::copy(live, path("backups/chosen.db")));
            QVERIFY(QFile::copy(live + "-wal", path("backups/chosen.db-wal")));
        }
        QSqlDatabase::removeDatabase("tool");
        const QString backup = path("backups/chosen.db");
        const QByteArray file = contents(backup);
        const QByteArray wal = contents(backup + "-wal");
        QVERIFY(wal.size() > 32);
        {
            // The file alone holds Roth as he was.
            QTemporaryDir alone;
            QVERIFY(QFile::copy(backup, alone.filePath("alone.db")));
            QCOMPARE(patients(alone.filePath("alone.db")), QStringList("Roth"));
        }

        QTemporaryDir temporary;
        const QByteArray previousTemporary = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(temporary.path()));
        const bool restored = restoreBackupFile(backup, path("data/user.db"));
        qputenv("TMPDIR", previousTemporary);
        QVERIFY(restored);
        QCOMPARE(patients(path("data/user.db")), QStringList({"Albers", "Roth"}));
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "restored");
            db.setDatabaseName(path("data/user.db"));
            QVERIFY(db.open());
            QSqlQuery query(db);
            QVERIFY(query.exec("SELECT street FROM T_Patients WHERE name = 'Roth'") && query.next());
            QCOMPARE(query.value(0).toString(), QString("Ring 1"));
        }
        QSqlDatabase::removeDatabase("restored");
        QVERIFY(contents(backup) == file);
        QVERIFY(contents(backup + "-wal") == wal);
        compareFolder(path("backups"), {"chosen.db", "chosen.db-wal"});
        compareFolder(path("data"), {"user.db"});
        QCOMPARE(QDir(temporary.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList());
    }

    // Another connection holds the user database in WAL mode, its last
    // transaction not yet in the file. The restore goes into the file through
    // SQLite, which knows that WAL: the restored data replace those 300
    // patients too, and every later reader finds a sound file.
    void restoreBesideAnotherConnectionsWal()
    {
        rpPatientManagement* window = openWindow();
        const QString backup = path("backups/backup.db");
        makeFile("current", backup);
        {
            const auto other = FileHolder::writeAhead(userDatabase(), 300);
            QVERIFY(other->holds());
            QVERIFY(QFileInfo(userDatabase() + "-wal").size() > 0);
            rpMessageBox::setNextAnswer(QMessageBox::Yes);
            DialogSeen seen;
            answerFileDialog(&seen, backup);
            action("_actionRestore")->trigger();
            verifyBox(QMessageBox::Information, window, "Die Datensicherung wurde erfolgreich importiert.");
            QCOMPARE(patientList()->topLevelItemCount(), 1);
        }
        m_window.reset();
        QCOMPARE(valueIn(userDatabase(), "PRAGMA integrity_check"), QString("ok"));
        QCOMPARE(patients(userDatabase()), QStringList("Roth"));
        m_db.reset();
    }

    // Another process holds the user database in WAL mode and has only read
    // it (its WAL is empty), then commits once the restore is done: its
    // commit goes on top of the restored data, in a sound file.
    void restoreBesideAReaderInWalMode_data()
    {
        QTest::addColumn<int>("pageSize");
        QTest::newRow("pages of SQLite's usual size") << 4096;
        QTest::newRow("larger pages") << 16384;
    }

    void restoreBesideAReaderInWalMode()
    {
        QFETCH(int, pageSize);
        write(path("backups/backup.db"), {"Roth", "Albers"});
        const QString database = path("data/user.db");
        execOn(database, {QString("PRAGMA page_size = %1").arg(pageSize), "VACUUM"});
        QCOMPARE(valueIn(database, "PRAGMA page_size"), QString::number(pageSize));
        {
            const auto other = FileHolder::readInWalMode(database);
            QVERIFY(other->holds());
            QCOMPARE(QFileInfo(database + "-wal").size(), 0);
            QCOMPARE(QFileInfo(database + "-shm").size(), 32768);
            QVERIFY(restoreBackupFile(path("backups/backup.db"), database));
            QVERIFY(other->commitAfterwards());
            QCOMPARE(valueIn(database, "PRAGMA integrity_check"), QString("ok"));
        }
        QCOMPARE(valueIn(database, "PRAGMA integrity_check"), QString("ok"));
        QCOMPARE(patients(database), QStringList({"Albers", "Danach", "Roth"}));
        QVERIFY(startOn(path("data")));
        QCOMPARE(testSql::count("SELECT count(*) FROM T_Patients"), 3);
        closeDatabases();
        compareFolder(path("data"), {"user.db", "zavuzeduvad.db"});
    }

    // Another process inside a transaction on the user database: the restore
    // waits for it, then is refused with the usual box, and nothing is lost.
    void restoreRefusedBesideATransaction_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("reading") << "reading";
        QTest::newRow("writing") << "writing";
        QTest::newRow("writing in WAL mode") << "writing-wal";
    }

    void restoreRefusedBesideATransaction()
    {
        QFETCH(QString, kind);
        rpPatientManagement* window = openWindow();
        const QString backup = path("backups/backup.db");
        makeFile("current", backup);
        {
            const auto other = FileHolder::inTransaction(userDatabase(), kind);
            QVERIFY(other->holds());
            rpMessageBox::setNextAnswer(QMessageBox::Yes);
            DialogSeen seen;
            answerFileDialog(&seen, backup);
            action("_actionRestore")->trigger();
            verifyBox(QMessageBox::Critical, window, "Es ist ein unbekannter Fehler aufgetreten");
        }
        QCOMPARE(patientList()->topLevelItemCount(), 2);
        QCOMPARE(testSql::count("SELECT count(*) FROM T_Patients WHERE name IN ('Huber', 'Meier')"), 2);
        m_window.reset();
        QCOMPARE(valueIn(userDatabase(), "PRAGMA integrity_check"), QString("ok"));
        QCOMPARE(patients(userDatabase()), QStringList({"Huber", "Meier"}));
        m_db.reset();
    }

    // A backup copied with its hot journal while another process was inside
    // an uncommitted rename of every patient, part of which had reached the
    // file: only the committed names come back, and the chosen files keep
    // their bytes with nothing beside them.
    void hotJournalBackupGivesCommittedData()
    {
        QTemporaryDir tool;
        const QString live = tool.filePath("praxis.db");
        QStringList names;
        for (int i = 0; i < 2000; ++i)
            names << QString("Patient %1 ").arg(i, 4, 10, QChar('0')).repeated(4).trimmed();
        write(live, names);
        const QString backup = path("backups/chosen.db");
        {
            const auto other = FileHolder::inTransaction(live, "writing");
            QVERIFY(other->holds());
            QVERIFY(QFileInfo(live + "-journal").size() > 0);
            QVERIFY(QFile::copy(live, backup));
            QVERIFY(QFile::copy(live + "-journal", backup + "-journal"));
        }
        const QByteArray file = contents(backup);
        const QByteArray journal = contents(backup + "-journal");
        QVERIFY(file.contains("(ge\xc3\xa4ndert)")); // the file alone holds uncommitted names

        QVERIFY(restoreBackupFile(backup, path("data/user.db")));
        names.sort();
        QCOMPARE(patients(path("data/user.db")), names);
        QVERIFY(contents(backup) == file);
        QVERIFY(contents(backup + "-journal") == journal);
        compareFolder(path("backups"), {"chosen.db", "chosen.db-journal"});
        compareFolder(path("data"), {"user.db"});
    }

    // A backup in UTF-16 whose every page is still in its -wal: the file's
    // header does not tell its encoding yet, SQLite reading both does.
    void utf16BackupNeverCheckpointed()
    {
        const QString backup = path("backups/chosen.db");
        QTemporaryDir tool;
        const QString live = tool.filePath("praxis.db");
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "tool");
            db.setDatabaseName(live);
            QVERIFY(db.open());
            QSqlQuery query(db);
            QVERIFY(query.exec("PRAGMA encoding = 'UTF-16le'"));
            QVERIFY(query.exec("PRAGMA journal_mode=WAL"));
            QVERIFY(query.exec("PRAGMA wal_autocheckpoint=0"));
            for (const QString& statement : userSchemaStatements())
                QVERIFY(query.exec(statement));
            QVERIFY(query.exec("INSERT INTO T_Patients (oid, name) VALUES ('{a}', 'Ärzte'), ('{r}', 'Roth')"));
            QVERIFY(QFile::copy(live, backup));
            QVERIFY(QFile::copy(live + "-wal", backup + "-wal"));
        }
        QSqlDatabase::removeDatabase("tool");
        const QByteArray header = contents(backup).left(100);
        QVERIFY(header.size() < 100 || header.mid(56, 4) == QByteArray(4, '\0'));

        QVERIFY(restoreBackupFile(backup, path("data/user.db")));
        QCOMPARE(patients(path("data/user.db")), QStringList({"Roth", "Ärzte"}));
        compareFolder(path("backups"), {"chosen.db", "chosen.db-wal"});
        compareFolder(path("data"), {"user.db"});
    }

    // A restore killed at some moment of its work: the next start finds the
    // old data whole, and nothing of the copy is left in the data folder or
    // in the temporary, runtime or home folder.
    void killedRestoreLeavesTheOldData_data()
    {
        QTest::addColumn<bool>("walBackup");
        QTest::addColumn<QString>("stalledFile");
        QTest::addColumn<int>("stalledWrite");
        QTest::newRow("writing into the user database") << false << "^user\\.db$" << 1;
        // SQLite writes the journal's header with zeros first and makes it
        // final only when it syncs the journal: such a journal is not hot.
        QTest::newRow("journal's header not yet final") << false << "^user\\.db-journal$" << 2;
        QTest::newRow("WAL backup, writing into the user database") << true << "^user\\.db$" << 1;
        QTest::newRow("WAL backup, building the new file") << true << "^\\.user\\.db\\.new-[A-Za-z0-9]{6}$" << 1;
    }

    void killedRestoreLeavesTheOldData()
    {
        QFETCH(bool, walBackup);
        QFETCH(QString, stalledFile);
        QFETCH(int, stalledWrite);
        QStringList many;
        for (int i = 0; i < 300; ++i)
            many << QString("Neu %1").arg(i);
        const QString backup = path("backups/chosen.db");
        QTemporaryDir tool;
        if (walBackup) {
            write(tool.filePath("praxis.db"), many);
            copyLiveWal(tool.filePath("praxis.db"), backup, 50);
        } else {
            write(backup, many);
        }
        const QByteArray before = contents(path("data/user.db"));
        QTemporaryDir temporary, runtime, home;
        QVERIFY(QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("TMPDIR", temporary.path());
        environment.insert("XDG_RUNTIME_DIR", runtime.path());
        environment.insert("HOME", home.path());
        {
            const auto restore =
                FileHolder::stalledRestore(backup, path("data/user.db"), stalledFile, stalledWrite, environment);
            QVERIFY(restore->holds());
            const QByteArray journal = contents(path("data/user.db-journal"));
            if (stalledFile.startsWith("^user"))
                QVERIFY(journal.size() > 0);
            if (stalledFile.contains("journal"))
                QCOMPARE(journal.left(12), QByteArray(12, '\0'));
            restore->kill();
        }
        QVERIFY(startOn(path("data")));
        QCOMPARE(testSql::count("SELECT count(*) FROM T_Patients WHERE name IN ('Huber', 'Meier')"), 2);
        QCOMPARE(testSql::count("SELECT count(*) FROM T_Patients"), 2);
        QCOMPARE(valueIn(path("data/user.db"), "PRAGMA integrity_check"), QString("ok"));
        closeDatabases();
        QCOMPARE(contents(path("data/user.db")), before);
        compareFolder(path("data"), {"user.db", "zavuzeduvad.db"});
        QCOMPARE(entriesOf(temporary.path()), QStringList());
        QCOMPARE(entriesOf(runtime.path()), QStringList());
        QCOMPARE(entriesOf(home.path()), QStringList());
    }

    // A chosen file reached through a link: its WAL lies beside the file the
    // link names, where SQLite looks for it.
    void linkedWalBackupComesWithItsTransactions()
    {
        QTemporaryDir tool;
        write(tool.filePath("praxis.db"), {"Roth"});
        QVERIFY(QDir(m_dir->path()).mkdir("elsewhere"));
        copyLiveWal(tool.filePath("praxis.db"), path("elsewhere/chosen.db"), 3);
        QVERIFY(QFile::link(path("elsewhere/chosen.db"), path("backups/link.db")));
        QVERIFY(restoreBackupFile(path("backups/link.db"), path("data/user.db")));
        QCOMPARE(patients(path("data/user.db")), QStringList({"Roth", "Wal 0", "Wal 1", "Wal 2"}));
        compareFolder(path("elsewhere"), {"chosen.db", "chosen.db-wal"});
        compareFolder(path("data"), {"user.db"});
    }

    // The backup the program makes is SQLite's: the patients another
    // connection committed into its WAL are in it.
    void backupTakesAnotherConnectionsWal()
    {
        const QString target = path("backups/backup.db");
        {
            const auto other = FileHolder::writeAhead(path("data/user.db"), 50);
            QVERIFY(other->holds());
            QVERIFY(QFileInfo(path("data/user.db-wal")).size() > 0);
            QVERIFY(writeBackupFile(path("data/user.db"), target));
        }
        QCOMPARE(valueIn(target, "SELECT count(*) FROM T_Patients"), QString("52"));
        QCOMPARE(contents(target).mid(18, 2), QByteArray("\x01\x01")); // no WAL for its readers
        compareFolder(path("backups"), {"backup.db"});
        QCOMPARE(fileMode(target), QString("600"));
    }

    // A user database kept elsewhere, the data folder holding a link to it:
    // the restore replaces the file the link names, and the link stays.
    void linkedUserDatabaseStaysALink_data()
    {
        QTest::addColumn<QString>("link");
        QTest::newRow("relative link") << "../elsewhere/patienten.db";
        QTest::newRow("absolute link") << "ABSOLUTE";
    }

    void linkedUserDatabaseStaysALink()
    {
        QFETCH(QString, link);
        QVERIFY(QDir(m_dir->path()).mkdir("elsewhere"));
        const QString target = path("elsewhere/patienten.db");
        QVERIFY(QFile::rename(path("data/user.db"), target));
        QVERIFY(chmod(QFile::encodeName(target).constData(), 0644) == 0);
        if (link == "ABSOLUTE")
            link = target;
        QVERIFY(QFile::link(link, path("data/user.db")));
        const QString backup = path("backups/backup.db");
        makeFile("current", backup);

        QVERIFY(restoreBackupFile(backup, path("data/user.db")));
        QVERIFY(QFileInfo(path("data/user.db")).isSymLink());
        QCOMPARE(QFile::symLinkTarget(path("data/user.db")), target);
        QCOMPARE(patients(target), QStringList("Roth"));
        QCOMPARE(fileMode(target), QString("600"));
        compareFolder(path("data"), {"user.db"});
        compareFolder(path("elsewhere"), {"patienten.db"});
    }

    // A column named rowid in a table of another tool's file hides the rowid
    // under it: the copy takes the rowid itself, and a REAL of a row whose
    // rowid column is NULL keeps its text too. A table whose columns hide
    // every name of the rowid is refused.
    void columnNamedRowid_data()
    {
        QTest::addColumn<QStringList>("columns");
        QTest::addColumn<bool>("taken");
        QTest::newRow("a column rowid") << QStringList({"rowid"}) << true;
        QTest::newRow("a column _ROWID_") << QStringList({"_ROWID_"}) << true;
        QTest::newRow("columns rowid and _rowid_") << QStringList({"rowid", "_rowid_"}) << false;
    }

    void columnNamedRowid()
    {
        QFETCH(QStringList, columns);
        QFETCH(bool, taken);
        const QString backup = path("backups/backup.db");
        write(backup, {}, true);
        QStringList statements;
        for (const QString& column : columns)
            statements << "ALTER TABLE T_Patients ADD COLUMN " + column;
        execOn(backup, statements);
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "other-tool");
            db.setDatabaseName(backup);
            QVERIFY(db.open());
            QSqlQuery query(db);
            QVERIFY(
                query.prepare("INSERT INTO T_Patients (oid, name, tel1, " + columns.first() + ") VALUES (?, ?, ?, ?)"));
            const QList<QVariantList> rows = {{"{a}", "Roth", 0.30000000000000004, 77},
                                              {"{b}", "Albers", 0.30000000000000004, QVariant()}};
            for (const QVariantList& row : rows) {
                for (int i = 0; i < row.size(); ++i)
                    query.bindValue(i, row.at(i));
                QVERIFY(query.exec());
            }
            QVERIFY(query.exec("SELECT count(*) FROM T_Patients WHERE typeof(tel1) = 'real'") && query.next());
            QCOMPARE(query.value(0).toInt(), 2);
        }
        QSqlDatabase::removeDatabase("other-tool");

        const QByteArray before = contents(path("data/user.db"));
        QCOMPARE(restoreBackupFile(backup, path("data/user.db")), taken);
        if (!taken) {
            QVERIFY(contents(path("data/user.db")) == before);
            return;
        }
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "restored");
            db.setDatabaseName(path("data/user.db"));
            QVERIFY(db.open());
            QSqlQuery query(db);
            // The rowids the rows had, not the column's 77.
            QVERIFY(query.exec("SELECT group_concat(rowid || ' ' || oid, ',') FROM T_Patients") && query.next());
            QCOMPARE(query.value(0).toString(), QString("1 {a},2 {b}"));
            QVERIFY(query.exec("SELECT group_concat(tel1, ',') FROM T_Patients") && query.next());
            QCOMPARE(query.value(0).toString(), QString("0.30000000000000004,0.30000000000000004"));
        }
        QSqlDatabase::removeDatabase("restored");
    }

    // The restored file is a new one of the program's own schema, the owner's
    // alone, whatever the backup's mode.
    void restoreInstallsAPrivateFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("backupMode");
        QTest::newRow("backup of the program") << "current" << 0644;
        QTest::newRow("read-only backup") << "current" << 0444;
        QTest::newRow("old schema, read-only") << "old" << 0444;
        QTest::newRow("backup in WAL mode") << "wal" << 0644;
    }

    void restoreInstallsAPrivateFile()
    {
        QFETCH(QString, kind);
        QFETCH(int, backupMode);
        const QString backup = path("backups/backup.db");
        makeFile(kind, backup);
        execOn(backup, {"INSERT INTO T_Patients (oid, name) VALUES ('{a}', 'Albers')"});
        QVERIFY(chmod(QFile::encodeName(backup).constData(), mode_t(backupMode)) == 0);
        QVERIFY(chmod(QFile::encodeName(path("data/user.db")).constData(), 0644) == 0);
        const QByteArray chosen = contents(backup);
        {
            WithoutFileRights asAnyUser;
            QVERIFY(restoreBackupFile(backup, path("data/user.db")));
        }
        // The chosen file is read, never written, and nothing appears beside it.
        QCOMPARE(contents(backup), chosen);
        compareFolder(path("backups"), {"backup.db"});
        // Before the file is read here: a reader of a file in WAL mode makes its side files.
        compareFolder(path("data"), {"user.db"});
        QCOMPARE(schema(path("data/user.db")), schema(path("data/user.db"), true));
        QCOMPARE(fileMode(path("data/user.db")), QString("600"));
        QCOMPARE(patients(path("data/user.db")), QStringList({"Albers", "Roth"}));
        QCOMPARE(fileMode(backup), QString::number(backupMode, 8)); // the backup itself is left as it was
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
        QTest::newRow("T_Patients with other columns") << "other-patient-columns";
        QTest::newRow("T_Consultations with other columns") << "other-consultation-columns";
        QTest::newRow("T_Calculations without data") << "calculations-without-data";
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

    void backupFromTheWindow()
    {
        rpPatientManagement* window = openWindow();
        const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        const QString suggested = documents + "/" + QDate::currentDate().toString("yyyyMMdd") + "-Datensicherung.db";
        // The second time it starts in the documents folder again. (A name
        // that exists would first bring the file dialog's own question.)
        for (const QString& target : {path("backups/gesichert.db"), path("data/gesichert.db")}) {
            rpMessageBox::clear();
            DialogSeen seen;
            answerFileDialog(&seen, target);
            action("_actionBackup")->trigger();
            QVERIFY(seen.opened);
            QCOMPARE(seen.title, QString("Datei auswählen"));
            QCOMPARE(seen.filters, QStringList("*.db"));
            QCOMPARE(seen.selected, suggested);
            QCOMPARE(rpMessageBox::count(), 1);
            verifyBox(QMessageBox::Information, window, "Die Datensicherung wurde erfolgreich durchgeführt.");
            QCOMPARE(patients(target), QStringList({"Huber", "Meier"}));
            QCOMPARE(fileMode(target), QString("600"));
        }
        QVERIFY(QSqlDatabase::database().isOpen());
        QCOMPARE(testSql::count("SELECT count(*) FROM T_Patients"), 2);

        // Cancelled: nothing further.
        rpMessageBox::clear();
        DialogSeen seen;
        answerFileDialog(&seen, QString());
        action("_actionBackup")->trigger();
        QVERIFY(seen.opened);
        QCOMPARE(rpMessageBox::count(), 0);
        QVERIFY(QSqlDatabase::database().isOpen());
    }

    // Qt's own dialog took a documents folder that did not exist for a file
    // name in a folder elsewhere, and wrote a name typed without ".db" as typed.
    void backupDialog_data()
    {
        QTest::addColumn<bool>("documents");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("written");
        QTest::newRow("name without suffix") << true << "gesichert"
                                             << "gesichert.db";
        QTest::newRow("name with the suffix") << true << "gesichert.db"
                                              << "gesichert.db";
        QTest::newRow("no documents folder: the home folder") << false << "Sicherung-März"
                                                              << "Sicherung-März.db";
    }
    void backupDialog()
    {
        QFETCH(bool, documents);
        QFETCH(QString, typed);
        QFETCH(QString, written);
        const QString folder = setDocumentsFolder(documents);
        rpPatientManagement* window = openWindow();
        DialogSeen seen;
        answerFileDialog(&seen, typed);
        action("_actionBackup")->trigger();
        QCOMPARE(seen.directory, folder);
        const QString suggested = QDate::currentDate().toString("yyyyMMdd") + "-Datensicherung.db";
        QCOMPARE(seen.proposed, suggested);
        QCOMPARE(seen.selected, folder + "/" + suggested);
        verifyBox(QMessageBox::Information, window, "Die Datensicherung wurde erfolgreich durchgeführt.");
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList(written));
        QCOMPARE(patients(folder + "/" + written), QStringList({"Huber", "Meier"}));
    }

    // The restore's dialog opens the documents folder, or the home folder
    // where there is none, with no name in it.
    void restoreDialog_data()
    {
        QTest::addColumn<bool>("documents");
        QTest::newRow("documents folder") << true;
        QTest::newRow("no documents folder: the home folder") << false;
    }
    void restoreDialog()
    {
        QFETCH(bool, documents);
        const QString folder = setDocumentsFolder(documents);
        openWindow();
        rpMessageBox::setNextAnswer(QMessageBox::Yes);
        DialogSeen seen;
        answerFileDialog(&seen, QString());
        action("_actionRestore")->trigger();
        QVERIFY(seen.opened);
        QCOMPARE(seen.directory, folder);
        QCOMPARE(seen.proposed, QString());
        QCOMPARE(rpMessageBox::count(), 1);
    }

    void failedBackupFromTheWindow()
    {
        rpPatientManagement* window = openWindow();
        const QString target = path("backups/neu.db");
        writeContents(path("backups/alt.db"), "the previous backup");
        QVERIFY(QFile::setPermissions(path("backups"), QFile::ReadOwner | QFile::ExeOwner));
        DialogSeen seen;
        answerFileDialog(&seen, target);
        {
            WithoutFileRights asAnyUser;
            action("_actionBackup")->trigger();
        }
        QCOMPARE(rpMessageBox::count(), 1);
        verifyBox(QMessageBox::Critical, window, "Es ist ein unbekannter Fehler aufgetreten");
        compareFolder(path("backups"), {"alt.db"});
        QVERIFY(QSqlDatabase::database().isOpen());
        QCOMPARE(testSql::count("SELECT count(*) FROM T_Patients"), 2);
    }

    // A practitioner who ends the day with a backup takes home the patient
    // and consultation still open in the form, as far as they can be written.
    void backupHoldsWhatTheWindowShows_data()
    {
        QTest::addColumn<bool>("consultationRefused");
        QTest::newRow("all written") << false;
        QTest::newRow("the consultation's write refused") << true;
    }

    void backupHoldsWhatTheWindowShows()
    {
        QFETCH(bool, consultationRefused);
        rpPatientManagement* window = openWindow();
        const auto edit = [window](const char* name, const QString& text) {
            window->findChild<QLineEdit*>(name)->setText(text);
        };
        action("_actionAddPatient")->trigger();
        edit("_rpName", "Albers");
        edit("_rpForename", "Clara");
        edit("_rpBirthday", "03.04.1971");
        edit("_rpCity", "Köln");
        action("_actionAddConsultation")->trigger();
        edit("_rpDiagnosis", "Migräne");
        window->findChild<QPlainTextEdit*>("_rpAnamnesis")->setPlainText("seit Jahren, links");
        if (consultationRefused)
            testSql::failOn("UPDATE", "T_Consultations");
        QCOMPARE(rpMessageBox::count(), 0);

        const QString target = path("backups/abend.db");
        DialogSeen seen;
        answerFileDialog(&seen, target);
        action("_actionBackup")->trigger();
        if (consultationRefused) {
            QCOMPARE(rpMessageBox::count(), 2);
            QCOMPARE(rpMessageBox::shown().first().icon, QMessageBox::Critical);
        } else {
            QCOMPARE(rpMessageBox::count(), 1);
        }
        verifyBox(QMessageBox::Information, window, "Die Datensicherung wurde erfolgreich durchgeführt.");

        QCOMPARE(patients(target), QStringList({"Albers", "Huber", "Meier"}));
        QStringList held;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "held");
            db.setDatabaseName(target);
            QVERIFY(db.open());
            QSqlQuery query(db);
            QVERIFY(query.exec("SELECT p.forename, p.birthday, p.city, c.diagnosis, c.anamnesis FROM T_Patients p "
                               "JOIN T_Consultations c ON c.patientoid = p.oid WHERE p.name = 'Albers'"));
            while (query.next())
                for (int i = 0; i < 5; ++i)
                    held << query.value(i).toString();
        }
        QSqlDatabase::removeDatabase("held");
        const QStringList consultation =
            consultationRefused ? QStringList({"", ""}) : QStringList({"Migräne", "seit Jahren, links"});
        QCOMPARE(held, QStringList({"Clara", "1971-04-03", "Köln"}) + consultation);
        // The form goes on showing them.
        QCOMPARE(window->findChild<QLineEdit*>("_rpForename")->text(), QString("Clara"));
        QCOMPARE(window->findChild<QLineEdit*>("_rpDiagnosis")->text(), QString("Migräne"));
    }

    void restoreQuestion()
    {
        rpPatientManagement* window = openWindow();
        DialogSeen seen;
        answerFileDialog(&seen, QString(), 300);
        rpMessageBox::setNextAnswer(QMessageBox::Cancel);
        action("_actionRestore")->trigger();
        QTest::qWait(400); // long enough for a dialog to have been answered
        QVERIFY(!seen.opened);
        QCOMPARE(rpMessageBox::count(), 1);
        const rpMessageBox::Shown box = rpMessageBox::last();
        QCOMPARE(box.icon, QMessageBox::Warning);
        QCOMPARE(box.parent.data(), static_cast<QWidget*>(window));
        QCOMPARE(box.title, QString("Zavuzeduvad"));
        QCOMPARE(box.text, QString("Die aktuellen Daten werden unwiderruflich mit den gesicherten Daten "
                                   "überschrieben!\nSind Sie sicher?"));
        QCOMPARE(box.buttons, QMessageBox::Yes | QMessageBox::Cancel);
        QCOMPARE(box.defaultButton, QMessageBox::Cancel);

        // Yes, then the dialog cancelled: nothing changes.
        rpMessageBox::clear();
        rpMessageBox::setNextAnswer(QMessageBox::Yes);
        answerFileDialog(&seen, QString());
        action("_actionRestore")->trigger();
        QVERIFY(seen.opened);
        QCOMPARE(seen.title, QString("Datei auswählen"));
        QCOMPARE(seen.filters, QStringList("*.db"));
        QCOMPARE(seen.directory,
                 QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)).absolutePath());
        QCOMPARE(rpMessageBox::count(), 1);
        QCOMPARE(columnTexts(patientList()), QStringList({"Huber, Anna", "Meier"}));
    }

    void restoreFromTheWindow_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("backup of the program") << "current";
        QTest::newRow("backup with the old schema") << "old";
        QTest::newRow("old schema, T_Patients alone") << "patients-only";
        QTest::newRow("backup in WAL mode") << "wal";
    }

    void restoreFromTheWindow()
    {
        QFETCH(QString, kind);
        rpPatientManagement* window = openWindow();
        const QString backup = path("backups/backup.db");
        makeFile(kind, backup);
        execOn(backup, {"INSERT INTO T_Patients (oid, name) VALUES ('{a}', 'Albers')"});
        QVERIFY(chmod(QFile::encodeName(backup).constData(), 0444) == 0);

        // Shown and edited, not yet written: given up with the replaced file.
        QCOMPARE(patientList()->currentItem()->text(0), QString("Huber, Anna"));
        auto name = window->findChild<QLineEdit*>("_rpName");
        name->setText("Huber-Neu");
        Q_EMIT name->editingFinished();
        window->findChild<QLineEdit*>("_rpDiagnosis")->setText("geändert");

        rpMessageBox::setNextAnswer(QMessageBox::Yes);
        DialogSeen seen;
        answerFileDialog(&seen, backup);
        {
            WithoutFileRights asAnyUser;
            action("_actionRestore")->trigger();
        }
        QVERIFY(seen.opened);
        QCOMPARE(rpMessageBox::count(), 2);
        verifyBox(QMessageBox::Information, window, "Die Datensicherung wurde erfolgreich importiert.");

        QCOMPARE(columnTexts(patientList()), QStringList({"Albers", "Roth"}));
        QCOMPARE(patientList()->currentItem(), patientList()->topLevelItem(0));
        QCOMPARE(name->text(), QString("Albers"));
        QVERIFY(window->findChild<QLineEdit*>("_rpDiagnosis")->text().isEmpty());
        auto shown = window->findChild<rpCalculation*>("_calculation");
        QCOMPARE(shown->topLevelItemCount(), 0);
        QCOMPARE(shown->columnCount(), 1);

        // The file holds the backup's records and nothing of the window's before.
        patientList()->setCurrentItem(patientList()->topLevelItem(1));
        QCOMPARE(testSql::count("SELECT count(*) FROM T_Patients"), 2);
        QCOMPARE(testSql::count("SELECT count(*) FROM T_Patients WHERE name LIKE 'Huber%'"), 0);
        QCOMPARE(testSql::count("SELECT count(*) FROM T_Consultations"), 0);
        QCOMPARE(testSql::count("SELECT count(*) FROM sqlite_master WHERE sql LIKE '%STRING%'"), 0);
        QCOMPARE(fileMode(userDatabase()), QString("600"));
        // Written to like any user database.
        action("_actionAddPatient")->trigger();
        QCOMPARE(testSql::count("SELECT count(*) FROM T_Patients"), 3);
    }

    // The program's own backup, changed by another tool so that its tables
    // would refuse or undo the program's writes. Only its rows come back: the
    // window's writes afterwards are all kept, and none of those changes is in
    // the user database.
    void changedBackupTakesTheWindowsWrites_data()
    {
        QTest::addColumn<QStringList>("change");
        QTest::newRow("a unique index over a consultation's patient")
            << QStringList("CREATE UNIQUE INDEX T_Consultations_patient ON T_Consultations (patientoid)");
        QTest::newRow("a trigger that deletes the other calculations")
            << QStringList("CREATE TRIGGER keep_one AFTER INSERT ON T_Calculations BEGIN "
                           "DELETE FROM T_Calculations WHERE oid <> new.oid; END");
        QTest::newRow("a trigger that refuses every edit of a patient")
            << QStringList("CREATE TRIGGER no_edit BEFORE UPDATE ON T_Patients BEGIN "
                           "SELECT RAISE(ABORT, 'no edits'); END");
        QTest::newRow("consultations STRICT with an INTEGER date")
            << QStringList({"DROP TABLE T_Consultations",
                            "CREATE TABLE T_Consultations (oid TEXT, patientoid TEXT, date INTEGER, diagnosis TEXT, "
                            "remarks TEXT, druglist TEXT, drug TEXT, recommendation TEXT, anamnesis TEXT, "
                            "UNIQUE (oid)) STRICT",
                            "INSERT INTO T_Consultations (oid, patientoid, date) VALUES ('{c0}', '{p0}', 20240110)"});
        QTest::newRow("fax NOT NULL") << QStringList(
            {"DROP TABLE T_Patients", QString(userSchemaStatements().at(0)).replace("fax TEXT", "fax TEXT NOT NULL"),
             "INSERT INTO T_Patients (oid, name, fax) VALUES ('{p0}', 'Roth', '0221 12345')"});
    }

    void changedBackupTakesTheWindowsWrites()
    {
        QFETCH(QStringList, change);
        rpPatientManagement* window = openWindow();
        const QString backup = path("backups/backup.db");
        write(backup, {"Roth"});
        execOn(backup, {"INSERT INTO T_Consultations (oid, patientoid, date) VALUES ('{c0}', '{p0}', '2024-01-10')",
                        "INSERT INTO T_Calculations (oid, patientoid, data) VALUES ('{r0}', '{p0}', x'01')"});
        execOn(backup, change);

        rpMessageBox::setNextAnswer(QMessageBox::Yes);
        DialogSeen seen;
        answerFileDialog(&seen, backup);
        action("_actionRestore")->trigger();
        QCOMPARE(rpMessageBox::count(), 2);
        verifyBox(QMessageBox::Information, window, "Die Datensicherung wurde erfolgreich importiert.");
        QCOMPARE(columnTexts(patientList()), QStringList({"Roth"}));

        // Two consultations of the patient, the patient edited, two
        // calculations saved, and a new patient without a fax, whose making
        // writes the edited one.
        action("_actionAddConsultation")->trigger();
        action("_actionAddConsultation")->trigger();
        auto name = window->findChild<QLineEdit*>("_rpName");
        name->setText("Roth-Neu");
        Q_EMIT name->editingFinished();
        auto calculations = window->findChild<rpCalculationList*>("_calculationList");
        calculations->saveCalculation("image 1");
        calculations->saveCalculation("image 2");
        action("_actionAddPatient")->trigger();
        name->setText("Zander");
        Q_EMIT name->editingFinished();
        patientList()->setCurrentItem(patientList()->topLevelItem(0));
        m_window.reset();
        QCOMPARE(rpMessageBox::count(), 2); // no write was refused

        QCOMPARE(testSql::count("SELECT count(*) FROM T_Consultations WHERE patientoid = '{p0}'"), 3);
        QCOMPARE(testSql::count("SELECT count(*) FROM T_Calculations WHERE patientoid = '{p0}'"), 3);
        QCOMPARE(testSql::count("SELECT count(*) FROM T_Patients WHERE oid = '{p0}' AND name = 'Roth-Neu'"), 1);
        QCOMPARE(testSql::count("SELECT count(*) FROM T_Patients WHERE name = 'Zander' AND fax IS NULL"), 1);
        QCOMPARE(testSql::count("SELECT count(*) FROM T_Patients"), 2);
        // No trigger, index, STRICT or NOT NULL: the schema is the program's own.
        QCOMPARE(schema(userDatabase()), schema(userDatabase(), true));
    }

    // A backup the program made comes back value for value: storage class and
    // bytes of every column, texts that are not UTF-8, blobs and CR LF too.
    void backupComesBackValueForValue()
    {
        rpPatientManagement* window = openWindow();
        testSql::exec("INSERT INTO T_Patients (oid, name, forename, birthday, zipcode, tel1, remarks, cotherapists, "
                      "city, fax, insurance) VALUES ('{a}', 'Äbel', 'Zeile 1' || char(13, 10) || 'Zeile 2', "
                      "'1970-05-01', '01234', '+49 171', CAST(X'41C3FF' AS TEXT), X'00FF0D0A', "
                      "'Köln' || char(13, 10), 42, 1.5)");
        testSql::exec("INSERT INTO T_Calculations (oid, patientoid, date, description, data) VALUES "
                      "('{r}', '{a}', '2024-02-03T10:11:12', NULL, X'0001FEFF')");
        const QStringList tables = {"T_Patients", "T_Consultations", "T_Calculations"};
        auto stored = [&] {
            QStringList all;
            for (const QString& table : tables) {
                QStringList parts = {"rowid"};
                const QSqlRecord record = QSqlDatabase::database().record(table);
                for (int i = 0; i < record.count(); ++i)
                    parts << "typeof(" + record.fieldName(i) + ") || hex(" + record.fieldName(i) + ")";
                all << testSql::single("SELECT group_concat(row, '|') FROM (SELECT " + parts.join(" || ',' || ") +
                                       " AS row FROM " + table + " ORDER BY rowid)")
                           .toString();
            }
            return all;
        };
        const QStringList before = stored();
        QVERIFY(before[0].contains("blob00FF0D0A"));
        QVERIFY(before[0].contains("text41C3FF"));
        QVERIFY(before[0].contains("0D0A"));
        const QString backup = path("backups/backup.db");
        DialogSeen seen;
        answerFileDialog(&seen, backup);
        action("_actionBackup")->trigger();
        verifyBox(QMessageBox::Information, window, "Die Datensicherung wurde erfolgreich durchgeführt.");
        testSql::exec("DELETE FROM T_Calculations");
        testSql::exec("UPDATE T_Patients SET remarks = 'anders'");

        rpMessageBox::setNextAnswer(QMessageBox::Yes);
        answerFileDialog(&seen, backup);
        action("_actionRestore")->trigger();
        verifyBox(QMessageBox::Information, window, "Die Datensicherung wurde erfolgreich importiert.");
        QCOMPARE(stored(), before);
    }

    // Writes that the database refused before a restore are given up with the
    // replaced file: they never reach the restored one, even where it holds
    // the same records.
    void refusedWritesStayOutOfTheRestoredFile()
    {
        rpPatientManagement* window = openWindow();
        const QString backup = path("backups/backup.db");
        makeFile("current", backup);
        execOn(backup, {"INSERT INTO T_Patients (oid, name) VALUES ('{h}', 'Huber'), ('{m}', 'Meier')",
                        "INSERT INTO T_Consultations (oid, patientoid, date) VALUES ('{h1}', '{h}', '2024-01-10')"});
        for (const char* table : {"T_Patients", "T_Consultations"}) {
            testSql::failOn("INSERT", table);
            testSql::failOn("UPDATE", table);
        }
        window->findChild<QLineEdit*>("_rpStreet")->setText("Ring 1");
        window->findChild<QLineEdit*>("_rpRecommendation")->setText("Ruhe");
        patientList()->setCurrentItem(patientList()->topLevelItem(1));
        QCOMPARE(rpMessageBox::count(), 2);

        rpMessageBox::setNextAnswer(QMessageBox::Yes);
        DialogSeen seen;
        answerFileDialog(&seen, backup);
        action("_actionRestore")->trigger();
        verifyBox(QMessageBox::Information, window, "Die Datensicherung wurde erfolgreich importiert.");
        QCOMPARE(columnTexts(patientList()), QStringList({"Huber", "Meier", "Roth"}));
        QVERIFY(window->findChild<QLineEdit*>("_rpRecommendation")->text().isEmpty());
        patientList()->setCurrentItem(patientList()->topLevelItem(1));
        m_window.reset();
        QCOMPARE(testSql::count("SELECT count(*) FROM T_Patients WHERE street IS NOT NULL"), 0);
        QCOMPARE(testSql::count("SELECT count(*) FROM T_Consultations WHERE recommendation IS NOT NULL"), 0);
        QCOMPARE(testSql::count("SELECT count(*) FROM T_Consultations"), 1);
    }

    void refusedRestoreFromTheWindow_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("text file") << "text";
        QTest::newRow("truncated database") << "truncated";
        QTest::newRow("database without T_Patients") << "no-patients";
        QTest::newRow("T_Patients with other columns") << "other-patient-columns";
    }

    void refusedRestoreFromTheWindow()
    {
        QFETCH(QString, kind);
        rpPatientManagement* window = openWindow();
        const QString backup = path("backups/backup.db");
        makeFile(kind, backup);
        auto name = window->findChild<QLineEdit*>("_rpName");
        name->setText("Huber-Neu");
        Q_EMIT name->editingFinished();

        rpMessageBox::setNextAnswer(QMessageBox::Yes);
        DialogSeen seen;
        answerFileDialog(&seen, backup);
        action("_actionRestore")->trigger();
        QCOMPARE(rpMessageBox::count(), 2); // the question and the failure, no success
        verifyBox(QMessageBox::Critical, window, "Es ist ein unbekannter Fehler aufgetreten");

        // The file was kept; the reload writes the edit into it, as any change of patient does.
        QVERIFY(QSqlDatabase::database().isOpen());
        QCOMPARE(columnTexts(patientList()), QStringList({"Huber-Neu, Anna", "Meier"}));
        QCOMPARE(testSql::count("SELECT count(*) FROM T_Patients WHERE name = 'Huber-Neu'"), 1);
        QCOMPARE(testSql::count("SELECT count(*) FROM T_Consultations"), 1);
    }

    // The reload after a refused file stores the patient shown; when that write
    // is refused too, the patient's edits stay with the window (the list used
    // to delete its item) and are written once the database takes them. The
    // reload is one action: the refusal shows one box, also when the first
    // patient, made current after it, is another one.
    void refusedRestoreKeepsAPatientWhoseWriteFailed_data()
    {
        QTest::addColumn<int>("current");
        QTest::newRow("first patient current") << 0;
        QTest::newRow("second patient current") << 1;
    }

    void refusedRestoreKeepsAPatientWhoseWriteFailed()
    {
        QFETCH(int, current);
        rpPatientManagement* window = openWindow();
        const QString backup = path("backups/backup.db");
        makeFile("text", backup);
        patientList()->setCurrentItem(patientList()->topLevelItem(current));
        const QString name = current == 0 ? "Huber" : "Meier";
        testSql::failOn("UPDATE", "T_Patients");
        window->findChild<QLineEdit*>("_rpStreet")->setText("Ring 1");

        rpMessageBox::setNextAnswer(QMessageBox::Yes);
        DialogSeen seen;
        answerFileDialog(&seen, backup);
        action("_actionRestore")->trigger();
        QCOMPARE(rpMessageBox::count(), 3); // the question, the refused file, the refused write
        QCOMPARE(rpMessageBox::last().icon, QMessageBox::Critical);
        QCOMPARE(rpMessageBox::last().parent.data(), patientList());
        QCOMPARE(columnTexts(patientList()), QStringList({"Huber, Anna", "Meier"}));
        QCOMPARE(patientList()->currentItem(), patientList()->topLevelItem(0));
        patientList()->setCurrentItem(patientList()->topLevelItem(current));
        QCOMPARE(window->findChild<QLineEdit*>("_rpStreet")->text(), QString("Ring 1"));

        testSql::exec("DROP TRIGGER fail_UPDATE_T_Patients");
        patientList()->setCurrentItem(patientList()->topLevelItem(1 - current));
        m_window.reset();
        QCOMPARE(testSql::single("SELECT street FROM T_Patients WHERE name = '" + name + "'").toString(),
                 QString("Ring 1"));
        QCOMPARE(testSql::count("SELECT count(*) FROM T_Patients WHERE street IS NOT NULL"), 1);
        QCOMPARE(testSql::count("SELECT count(*) FROM T_Patients"), 2);
    }

    // Files whose tables cannot give their rows are refused with the user
    // database unchanged; files whose own declarations would have failed the
    // window's writes, or every statement, come back in the program's tables
    // and are kept in like the program's own file.
    void unusableTablesFromTheWindow_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("backup of the program") << "current" << true;
        QTest::newRow("backup with the old schema") << "old" << true;
        QTest::newRow("T_Consultations a view with every column") << "consultations-view" << false;
        QTest::newRow("T_Calculations a view of a missing table") << "calculations-view-of-nothing" << false;
        QTest::newRow("T_Patients a virtual table of an unknown module") << "patients-virtual" << false;
        QTest::newRow("T_Patients without UNIQUE (oid)") << "patients-without-unique" << true;
        QTest::newRow("T_Patients with a collation the program lacks") << "patients-unknown-collation" << true;
        QTest::newRow("an index named T_Calculations") << "calculations-name-taken" << true;
    }

    void unusableTablesFromTheWindow()
    {
        QFETCH(QString, kind);
        QFETCH(bool, accepted);
        rpPatientManagement* window = openWindow();
        const QString backup = path("backups/backup.db");
        makeFile(kind, backup);
        const QByteArray before = contents(userDatabase());

        rpMessageBox::setNextAnswer(QMessageBox::Yes);
        DialogSeen seen;
        answerFileDialog(&seen, backup);
        action("_actionRestore")->trigger();
        QVERIFY(seen.opened);
        QCOMPARE(rpMessageBox::count(), 2); // the question, then success or failure
        if (!accepted) {
            verifyBox(QMessageBox::Critical, window, "Es ist ein unbekannter Fehler aufgetreten");
            QCOMPARE(contents(userDatabase()), before);
            QCOMPARE(columnTexts(patientList()), QStringList({"Huber, Anna", "Meier"}));
            return;
        }
        verifyBox(QMessageBox::Information, window, "Die Datensicherung wurde erfolgreich importiert.");
        QCOMPARE(columnTexts(patientList()), QStringList({"Roth"}));

        // Kept in like the program's own file: one row per record, however often it is written.
        action("_actionAddConsultation")->trigger();
        auto name = window->findChild<QLineEdit*>("_rpName");
        name->setText("Roth-Neu");
        Q_EMIT name->editingFinished();
        action("_actionAddPatient")->trigger();
        name->setText("Zander");
        Q_EMIT name->editingFinished();
        patientList()->setCurrentItem(patientList()->topLevelItem(0));
        QCOMPARE(rpMessageBox::count(), 2);
        QCOMPARE(testSql::count("SELECT count(*) FROM T_Consultations WHERE patientoid = '{p0}'"), 1);
        QCOMPARE(testSql::count("SELECT count(*) FROM T_Patients"), 2);
        QCOMPARE(testSql::count("SELECT count(*) FROM T_Patients WHERE oid = '{p0}' AND name = 'Roth-Neu'"), 1);
        QCOMPARE(schema(userDatabase()), schema(userDatabase(), true));
    }
};

ZV_TEST_MAIN_WITH_FILE_HOLDER(tst_backup)
#include "tst_backup.moc"
