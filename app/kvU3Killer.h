#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

class QLocalServer;
class QLocalSocket;
struct kvShutdownRecord;

// The close request of the portable drive's launcher: it starts the program
// a second time with "-exit", and that instance asks the running one to close.
const quint32 u3CloseMessage = 0x8017;

// The running instance's side: a hidden top-level window titled with the
// program file's path and "-U3". It listens on a local socket named after
// that title and its process id, tells every caller its process id, and
// answers u3CloseMessage by closing the whole program in order. Created once
// by main, never shown.
class kvU3Killer : public QWidget
{
  public:
    explicit kvU3Killer(kvShutdownRecord* record);

    // The title a running instance of this program file carries.
    static QString expectedTitle();
    // The socket name of the instance with that title and process id.
    static QString serverNameForTitle(const QString& title, quint32 processId);
    // The socket names of every instance with that title, also of one that
    // hangs or of one that ended without removing its name.
    static QStringList serverNamesForTitle(const QString& title);

    bool isListening() const;
    // True while a request is being handled, so that its disposal is deferred.
    bool isHandlingRequest() const { return m_handlingRequest; }

    // Handles one message of a caller; false for messages that are not ours.
    bool handleMessage(quint32 message, qint64* result);

  private:
    void listen();
    void stopListening();
    void acceptConnections();
    void readMessages(QLocalSocket* socket);
    void answerMessages(QLocalSocket* socket);
    void releaseCallers();
    void closeProgram();

    kvShutdownRecord* m_record;
    QLocalServer* m_server = nullptr;
    bool m_handlingRequest = false;
};

// The "-exit" instance's side: asks every instance started from the same
// program file to close, and ends the process of each that accepted the
// request but did not answer it in time.
void stopRunningInstance();
