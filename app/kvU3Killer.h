#pragma once

#include <QString>
#include <QWidget>

class QLocalServer;
class QLocalSocket;
struct kvShutdownRecord;

// The close request of the portable drive's launcher: it starts the program
// a second time with "-exit", and that instance asks the running one to close.
const quint32 u3CloseMessage = 0x8017;

// The running instance's side: a hidden top-level window titled with the
// program file's path and "-U3". It listens on a local socket derived from
// that title, tells every caller its process id, and answers u3CloseMessage
// by closing the whole program in order. Created once by main, never shown.
class kvU3Killer : public QWidget
{
  public:
    explicit kvU3Killer(kvShutdownRecord* record);

    // The title a running instance of this program file carries.
    static QString expectedTitle();
    // The socket name derived from a title.
    static QString serverNameForTitle(const QString& title);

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
    void closeProgram();

    kvShutdownRecord* m_record;
    QLocalServer* m_server = nullptr;
    bool m_handlingRequest = false;
};

// The "-exit" instance's side: asks the instance started from the same
// program file to close, and ends its process when it does not answer in time.
void stopRunningInstance();
