#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <memory>

class QProcess;

// Other processes that have one of the program's files in hand, as another
// tool or another start of the program would: the test program starts itself
// in one of these roles (runFileHolder in its main), and the holder keeps
// what it took until the test lets it go.

// For the test's main: runs the role the arguments name and returns true,
// with the exit code in *code; false for the test's own arguments.
bool runFileHolder(int argc, char** argv, int* code);

class FileHolder
{
public:
    // Holds an exclusive flock(2) on the existing file, as a copy under way does.
    static std::unique_ptr<FileHolder> lock(const QString& path);
    // Holds a connection to the user database file in WAL mode whose last
    // transaction (patients "Anders 0" ... with oids {w0} ...) is in the WAL
    // alone, not yet in the file.
    static std::unique_ptr<FileHolder> writeAhead(const QString& path, int patients);
    // Holds a connection to the user database file that switched it to WAL
    // mode and read its patients, so that its WAL is empty; commitAfterwards()
    // then has it add the patient "Danach" with oid {after}.
    static std::unique_ptr<FileHolder> readInWalMode(const QString& path);
    // Holds a connection to the user database file inside a transaction that
    // has read T_Patients ("reading"), or has renamed every patient without
    // committing ("writing"; "writing-wal" in WAL mode; its cache so small
    // that the new names reach the file). The transaction is rolled back when
    // the holder lets go.
    static std::unique_ptr<FileHolder> inTransaction(const QString& path, const QString& kind);
    // Restores the backup over the target (restoreBackupFile) in a process
    // with the given environment, stopped for good inside its write-th write
    // (counting from 1) into files whose names the pattern matches, so that
    // the test can kill it there.
    static std::unique_ptr<FileHolder> stalledRestore(const QString& backup, const QString& target,
                                                      const QString& fileNamePattern, int write,
                                                      const QProcessEnvironment& environment);

    // Lets go (the WAL connection closes as SQLite closes one) and waits for the end.
    ~FileHolder();
    FileHolder(const FileHolder&) = delete;
    FileHolder& operator=(const FileHolder&) = delete;

    // Whether the holder took what it was to take.
    bool holds() const { return m_holds; }

    // For readInWalMode: commits the new patient; whether that succeeded.
    bool commitAfterwards();
    // Ends the holder's process with SIGKILL.
    void kill();

private:
    FileHolder(const QStringList& arguments, const QByteArray& ready,
               const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());
    bool waitFor(const QByteArray& text);

    std::unique_ptr<QProcess> m_process;
    QByteArray m_out;
    bool m_holds = false;
};

// QTEST_MAIN for a widget test whose program is also a file holder.
#define ZV_TEST_MAIN_WITH_FILE_HOLDER(TestObject)                                                                      \
    int main(int argc, char** argv)                                                                                    \
    {                                                                                                                  \
        int code = 0;                                                                                                  \
        if (runFileHolder(argc, argv, &code))                                                                          \
            return code;                                                                                               \
        QApplication app(argc, argv);                                                                                  \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                                       \
        TestObject tc;                                                                                                 \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                     \
        return QTest::qExec(&tc, argc, argv);                                                                          \
    }
