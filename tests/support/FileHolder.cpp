#include "FileHolder.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <cstdio>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace
{
const char s_lockRole[] = "--hold-lock";
const char s_walRole[] = "--hold-wal";

void report(const char* text)
{
    std::printf("%s\n", text);
    std::fflush(stdout);
}

// Until the test closes the channel.
void waitForRelease()
{
    char buffer[64];
    while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
    }
}

int holdLock(const char* path)
{
    const int fd = ::open(path, O_RDWR | O_CLOEXEC);
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0)
        return 2;
    report("held");
    waitForRelease();
    ::close(fd);
    return 0;
}

int holdWriteAhead(int argc, char** argv, const QString& path, int patients)
{
    QCoreApplication application(argc, argv);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("holder"));
        db.setDatabaseName(path);
        if (!db.open())
            return 2;
        QSqlQuery query(db);
        // No checkpoint until the connection closes: the rows stay in the WAL.
        if (!query.exec(QStringLiteral("PRAGMA journal_mode=WAL")) ||
            !query.exec(QStringLiteral("PRAGMA wal_autocheckpoint=0")) || !db.transaction())
            return 3;
        QSqlQuery insert(db);
        insert.prepare(QStringLiteral("INSERT INTO T_Patients (oid, name) VALUES (:0, :1)"));
        for (int i = 0; i < patients; ++i) {
            insert.bindValue(0, QStringLiteral("{w%1}").arg(i));
            insert.bindValue(1, QStringLiteral("Anders %1").arg(i));
            if (!insert.exec())
                return 4;
        }
        if (!db.commit())
            return 5;
        report("written");
        waitForRelease();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("holder"));
    return 0;
}
} // namespace

bool runFileHolder(int argc, char** argv, int* code)
{
    if (argc == 3 && qstrcmp(argv[1], s_lockRole) == 0) {
        *code = holdLock(argv[2]);
        return true;
    }
    if (argc == 4 && qstrcmp(argv[1], s_walRole) == 0) {
        *code = holdWriteAhead(argc, argv, QFile::decodeName(argv[2]), QByteArray(argv[3]).toInt());
        return true;
    }
    return false;
}

std::unique_ptr<FileHolder> FileHolder::lock(const QString& path)
{
    return std::unique_ptr<FileHolder>(new FileHolder({QLatin1String(s_lockRole), path}, "held\n"));
}

std::unique_ptr<FileHolder> FileHolder::writeAhead(const QString& path, int patients)
{
    return std::unique_ptr<FileHolder>(
        new FileHolder({QLatin1String(s_walRole), path, QString::number(patients)}, "written\n"));
}

FileHolder::FileHolder(const QStringList& arguments, const QByteArray& ready) : m_process(new QProcess)
{
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process->start(QCoreApplication::applicationFilePath(), arguments);
    QByteArray out;
    while (!out.contains(ready) && m_process->waitForReadyRead(30000))
        out += m_process->readAllStandardOutput();
    m_holds = out.contains(ready);
}

FileHolder::~FileHolder()
{
    m_process->closeWriteChannel();
    if (!m_process->waitForFinished(30000)) {
        m_process->kill();
        m_process->waitForFinished();
    }
}
