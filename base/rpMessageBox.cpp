/*
 * Sends every message box through show, which fills a Shown record. With recording off, show runs
 * a modal QMessageBox and returns its result. With recording on, it takes an answer from
 * answerFor, appends the record to s_shown and shows nothing. The recording flag, the answer queue
 * and the list of shown boxes are file-level statics shared by all calls. setRecording empties
 * both lists, so answers queued with setNextAnswer before it are lost.
 */
#include "rpMessageBox.h"

namespace
{
bool s_recording = false;
// Answers are used first in, first out, one per box.
QList<QMessageBox::StandardButton> s_answers;
QList<rpMessageBox::Shown> s_shown;
} // namespace

QMessageBox::StandardButton rpMessageBox::critical(QWidget* parent, const QString& title, const QString& text,
                                                   QMessageBox::StandardButtons buttons,
                                                   QMessageBox::StandardButton defaultButton)
{
    return show(QMessageBox::Critical, parent, title, text, buttons, defaultButton);
}

QMessageBox::StandardButton rpMessageBox::warning(QWidget* parent, const QString& title, const QString& text,
                                                  QMessageBox::StandardButtons buttons,
                                                  QMessageBox::StandardButton defaultButton)
{
    return show(QMessageBox::Warning, parent, title, text, buttons, defaultButton);
}

QMessageBox::StandardButton rpMessageBox::information(QWidget* parent, const QString& title, const QString& text,
                                                      QMessageBox::StandardButtons buttons,
                                                      QMessageBox::StandardButton defaultButton)
{
    return show(QMessageBox::Information, parent, title, text, buttons, defaultButton);
}

QMessageBox::StandardButton rpMessageBox::question(QWidget* parent, const QString& title, const QString& text,
                                                   QMessageBox::StandardButtons buttons,
                                                   QMessageBox::StandardButton defaultButton)
{
    return show(QMessageBox::Question, parent, title, text, buttons, defaultButton);
}

QMessageBox::StandardButton rpMessageBox::show(QMessageBox::Icon icon, QWidget* parent, const QString& title,
                                               const QString& text, QMessageBox::StandardButtons buttons,
                                               QMessageBox::StandardButton defaultButton)
{
    Shown box;
    box.icon = icon;
    box.parent = parent;
    // Kept apart from the QPointer, which becomes null once the parent widget is destroyed, so a
    // test can still see that a parent was given.
    box.hadParent = parent != nullptr;
    box.title = title;
    box.text = text;
    box.buttons = buttons;
    box.defaultButton = defaultButton;

    if (s_recording) {
        box.answer = answerFor(box);
        s_shown.append(box);
        return box.answer;
    }

    QMessageBox messageBox(icon, title, text, buttons, parent);
    messageBox.setDefaultButton(defaultButton);
    const int result = messageBox.exec();
    // The exec result is cast as it stands to a StandardButton.
    return static_cast<QMessageBox::StandardButton>(result);
}

QMessageBox::StandardButton rpMessageBox::answerFor(const Shown& box)
{
    // A queued answer is returned even when it is not among the box's buttons.
    if (!s_answers.isEmpty())
        return s_answers.takeFirst();
    // An explicit default button wins over the fallback below. For example, Yes|No with no default
    // gives No.
    if (box.defaultButton != QMessageBox::NoButton)
        return box.defaultButton;
    // What closing the box would give: the escape button Qt picks, which for
    // the boxes of this program is Cancel, No or Ok, in that preference.
    for (QMessageBox::StandardButton b : {QMessageBox::Cancel, QMessageBox::No, QMessageBox::Ok})
        if (box.buttons.testFlag(b))
            return b;
    return QMessageBox::NoButton;
}

void rpMessageBox::setRecording(bool on)
{
    s_recording = on;
    clear();
}

bool rpMessageBox::isRecording()
{
    return s_recording;
}

void rpMessageBox::setNextAnswer(QMessageBox::StandardButton answer)
{
    s_answers.append(answer);
}

QList<rpMessageBox::Shown> rpMessageBox::shown()
{
    return s_shown;
}

rpMessageBox::Shown rpMessageBox::last()
{
    // With nothing recorded, this returns a Shown with NoIcon, no parent and NoButton.
    return s_shown.isEmpty() ? Shown() : s_shown.last();
}

int rpMessageBox::count()
{
    return s_shown.size();
}

void rpMessageBox::clear()
{
    s_shown.clear();
    // Clearing also drops answers still queued.
    s_answers.clear();
}
