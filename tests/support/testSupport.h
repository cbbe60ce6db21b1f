#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class QProcess;

// Identity as the program sets it, Qt's test mode for standard paths, settings
// as INI files in a fresh temporary directory, and message boxes recorded
// instead of shown. Call once from initTestCase().
void initTestEnvironment();

// Fresh temporary settings (clears every key the previous test left).
void resetTestSettings();

// The child of window with the given object name; a missing one ends the test
// program, since nothing after it could run.
template <class T> T* part(QObject* window, const char* name)
{
    T* found = window->findChild<T*>(QString::fromLatin1(name));
    if (!found)
        qFatal("no child %s", name);
    return found;
}

// Runs action on the next modal widget (dialog, progress dialog, file dialog)
// as soon as it is open. Call it before the code that opens the dialog.
void answerNextModal(std::function<void(QWidget*)> action, int timeoutMs = 5000);

// The same for the first modal widget that accepts takes, letting others (a
// progress dialog in front of the dialog to answer) pass.
void answerNextModalWhere(std::function<bool(QWidget*)> accepts, std::function<void(QWidget*)> action,
                          int timeoutMs = 5000);

// The permission bits of a file or directory in octal ("600", "755"), or
// "missing" when there is no such entry.
QString fileMode(const QString& path);

// Sets the process's umask for as long as it lives (processes started
// meanwhile inherit it), then restores the previous one.
class ScopedUmask
{
public:
    explicit ScopedUmask(int mask);
    ~ScopedUmask();
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    int m_previous;
};

// Every entry below root, as "relative/path 600" lines in sorted order.
QStringList fileModesBelow(const QString& root);

// Kills every process still running (a stopped one is let go on first),
// deletes them all and empties the list.
void endProcesses(QList<QProcess*>& processes);

// For answerNextModal: types the file name into a file dialog and accepts it.
std::function<void(QWidget*)> chooseFile(const QString& path);
