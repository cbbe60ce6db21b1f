#pragma once

#include "platform.h"

#include <QApplication>
#include <QString>

class QLocalServer;
class QLocalSocket;
class QTimer;

// The application object that keeps one instance per identifier and user:
// a later start hands its message to the instance that listens and ends.
// The channel is a local socket in the user's private runtime directory;
// beside it lies a file that the running instance keeps locked, so that one
// whose thread is busy for a while is told apart from one that is gone.
class QtSingleApplication : public QApplication
{
    Q_OBJECT

public:
    QtSingleApplication(const QString& id, int& argc, char** argv);
    ~QtSingleApplication() override;

    QString id() const { return m_id; }
    // Where the listening instance can be reached.
    QString serverName() const { return m_serverName; }
    bool isListening() const;

    // Hands message to the listening instance. True only when that instance
    // confirmed that it received the whole text within timeoutMs; false at
    // once when none listens.
    bool sendMessage(const QString& message, int timeoutMs = 5000);

    // Hands message to the running instance as a start does: while a living
    // process of this user listens, or the lock is held, that instance is
    // busy, and it is asked again, answerTimeoutMs each time, until it
    // confirms (true). False when this process is to become the instance:
    // none listens and the lock was free (this process now holds it), the
    // lock file cannot be used or its file system keeps no locks, or the
    // instance has answered nothing for hungAfterMs and counts as hung.
    bool reachRunningInstance(const QString& message, int answerTimeoutMs = 5000, int hungAfterMs = 60000);

    // Makes this instance the listening one, and the lock's holder unless a
    // hung instance holds it; then the lock is tried again about every
    // second until the hung one has ended. A name left behind by an instance
    // that crashed or does not answer is taken over. An instance that cannot
    // listen lets go of the lock, so that later starts do not wait for it.
    bool initialize();

    // Stops answering later starts, for an instance on its way out; its
    // socket file goes unless another instance has put its own there. The
    // lock stays until this object is destroyed, so that a start meanwhile
    // waits and then runs as the instance.
    void stopListening();

Q_SIGNALS:
    void messageReceived(const QString& message);

private:
    enum class Delivery {
        Confirmed,  // the instance has the whole text
        Unanswered, // a living process of this user listens, but did not confirm in time
        NoListener, // nobody listens, or what listens is not this user's living instance
    };
    Delivery deliver(const QString& message, int timeoutMs);

    enum class Lock { Taken, HeldElsewhere, Unusable };
    Lock takeLock();
    void letGoOfLock();
    void retryLock();
    void acceptConnections();
    void readMessage(QLocalSocket* socket);

    QString m_id;
    QString m_serverName;
    QLocalServer* m_server = nullptr;
    LocalSocketFile m_socketFile;
    QTimer* m_lockRetry = nullptr;
    qintptr m_lockFile = -1;
    bool m_lockFileOpened = false;
    bool m_holdsLock = false;
};
