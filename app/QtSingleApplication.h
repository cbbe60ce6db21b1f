#pragma once

#include <QApplication>
#include <QString>

class QLocalServer;
class QLocalSocket;

// The application object that keeps one instance per identifier and user:
// a later start hands its message to the instance that listens and ends.
// The channel is a local socket in the user's private runtime directory.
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

    // Makes this instance the listening one. A name left behind by an
    // instance that crashed or does not answer is taken over.
    bool initialize();

  Q_SIGNALS:
    void messageReceived(const QString& message);

  private:
    void acceptConnections();
    void readMessage(QLocalSocket* socket);

    QString m_id;
    QString m_serverName;
    QLocalServer* m_server = nullptr;
};
