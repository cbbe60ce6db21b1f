/*
 * Helpers shared by the widget tests: per-run setup of identity, standard paths, recorded message
 * boxes and temporary INI settings; permission listings; a scoped umask; answering modal dialogs
 * from a polling timer; and ending child processes. The settings directory lives in a file-level
 * pointer, so each resetTestSettings replaces the previous directory and thereby removes it.
 */
#include "testSupport.h"

#include "rpMessageBox.h"
#include "startup.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <csignal>
#include <memory>
#include <sys/stat.h>

namespace
{
std::unique_ptr<QTemporaryDir> s_settingsDir;
}

void initTestEnvironment()
{
    setApplicationIdentity();
    QStandardPaths::setTestModeEnabled(true);
    rpMessageBox::setRecording(true);
    resetTestSettings();
}

void resetTestSettings()
{
    s_settingsDir = std::make_unique<QTemporaryDir>();
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, s_settingsDir->path());
    QSettings().clear();
}

QString fileMode(const QString& path)
{
    struct stat status;
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return QStringLiteral("missing");
    // Only the permission, setuid, setgid and sticky bits are kept; for example, 0100644 becomes
    // "644".
    return QString::number(status.st_mode & 07777, 8);
}

// umask returns the mask it replaces, which the destructor puts back.
ScopedUmask::ScopedUmask(int mask) : m_previous(int(::umask(mode_t(mask)))) {}

ScopedUmask::~ScopedUmask()
{
    ::umask(mode_t(m_previous));
}

QStringList fileModesBelow(const QString& root)
{
    QStringList lines;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        lines << QDir(root).relativeFilePath(path) + QLatin1Char(' ') + fileMode(path);
    }
    lines.sort();
    return lines;
}

void answerNextModal(std::function<void(QWidget*)> action, int timeoutMs)
{
    answerNextModalWhere([](QWidget*) { return true; }, std::move(action), timeoutMs);
}

void answerNextModalWhere(std::function<bool(QWidget*)> accepts, std::function<void(QWidget*)> action, int timeoutMs)
{
    // Parented to the application so it outlives the caller; it deletes itself once it acts or
    // gives up.
    auto timer = new QTimer(qApp);
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    timer->setInterval(10);
    // Every 10 ms the active modal widget is checked. The action runs once, on the first widget
    // that accepts takes; after timeoutMs with none, the timer stops without calling it. Stopping
    // first keeps a tick during the action from running it again.
    QObject::connect(timer, &QTimer::timeout, timer, [timer, clock, accepts, action, timeoutMs] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && accepts(modal)) {
            timer->stop();
            timer->deleteLater();
            action(modal);
        } else if (clock->elapsed() > timeoutMs) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start();
}

// The name goes into the dialog's line edit directly: the dialog's own
// selection may still be changed by its file model while the folder loads.
// The file the dialog proposed is deselected first: the dialog takes a
// selected file over the typed name, and typing deselects it only while the
// name field has the focus, which an offscreen window never gives it.
std::function<void(QWidget*)> chooseFile(const QString& path)
{
    return [path](QWidget* modal) {
        // Children missing under these names are skipped, so a modal without them is only
        // accepted, and only if it is a QDialog.
        for (const char* name : {"listView", "treeView"})
            if (auto view = modal->findChild<QAbstractItemView*>(QLatin1String(name)))
                view->clearSelection();
        if (auto edit = modal->findChild<QLineEdit*>("fileNameEdit"))
            edit->setText(path);
        if (auto dialog = qobject_cast<QDialog*>(modal))
            dialog->accept();
    };
}

void endProcesses(QList<QProcess*>& processes)
{
    for (QProcess* process : std::as_const(processes)) {
        if (process->state() != QProcess::NotRunning) {
            ::kill(pid_t(process->processId()), SIGCONT);
            process->kill();
            // The wait is bounded at five seconds, and the process is deleted whether or not it
            // finished.
            process->waitForFinished(5000);
        }
        delete process;
    }
    processes.clear();
}
