#pragma once

#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QString>

// Every message box of the program goes through here. In normal runs it shows
// exactly the requested QMessageBox; a test switches it to recording mode, in
// which nothing is shown, each box is recorded and answered from a queue of
// prepared answers (or with its default button when the queue is empty).
class rpMessageBox
{
public:
    struct Shown
    {
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QPointer<QWidget> parent;
        bool hadParent = false;
        QString title;
        QString text;
        QMessageBox::StandardButtons buttons;
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
        QMessageBox::StandardButton answer = QMessageBox::NoButton;
    };

    static QMessageBox::StandardButton critical(QWidget* parent, const QString& title, const QString& text,
                                                QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                                QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
    static QMessageBox::StandardButton warning(QWidget* parent, const QString& title, const QString& text,
                                               QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                               QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
    static QMessageBox::StandardButton information(QWidget* parent, const QString& title, const QString& text,
                                                   QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                                   QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
    static QMessageBox::StandardButton
    question(QWidget* parent, const QString& title, const QString& text,
             QMessageBox::StandardButtons buttons = QMessageBox::StandardButtons(QMessageBox::Yes | QMessageBox::No),
             QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);

    // General form, for the places that build a box with an icon of their own choice.
    static QMessageBox::StandardButton show(QMessageBox::Icon icon, QWidget* parent, const QString& title,
                                            const QString& text, QMessageBox::StandardButtons buttons,
                                            QMessageBox::StandardButton defaultButton);

    // Test hooks.
    static void setRecording(bool on);
    static bool isRecording();
    static void setNextAnswer(QMessageBox::StandardButton answer);
    static QList<Shown> shown();
    static Shown last();
    static int count();
    static void clear();

private:
    static QMessageBox::StandardButton answerFor(const Shown& box);
};
