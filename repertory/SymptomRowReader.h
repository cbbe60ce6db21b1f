#pragma once

#include <QByteArray>
#include <QString>

class QSqlQuery;
struct sqlite3_stmt;

// Steps through the rows of an executed SELECT and reads its values as Qt's
// SQLite driver would give them (QSqlQuery::value(i).toString() or
// .toByteArray()), but straight from SQLite's statement, without a QVariant
// per value. Queries of other drivers are read through the query itself.
//
// Qt's driver steps the first row while it executes the statement; the reader
// takes over from there, so the query must not be moved on by anyone else.
class SymptomRowReader
{
public:
    explicit SymptomRowReader(QSqlQuery& query);

    // Moves to the next row; false after the last one (or on an error).
    bool next();
    // After next() gave false: the error that ended the rows, as Qt's driver
    // words it (a file cut short or gone, say); empty when they all were read.
    QString errorText() const { return m_error; }
    QString text(int column) const;
    // A blob is not copied: the bytes are SQLite's own and valid only until
    // next(); whoever keeps them beyond that must copy them.
    QByteArray bytes(int column) const;

private:
    // The last text read of each column, with the bytes it was made from
    // (in the database's encoding): rows in the load's order repeat the upper
    // levels of the row before.
    struct LastText
    {
        QByteArray stored;
        QString text;
        bool valid = false;
    };
    QString textOf(int column) const;
    // A text of a UTF-8 database from its stored bytes.
    QString utf8TextOf(int column, const char* utf8, int size) const;

    QSqlQuery& m_query;
    mutable LastText m_last[16];
    sqlite3_stmt* m_statement = nullptr;
    bool m_started = false;
    QString m_error;
    // The database keeps its texts in UTF-8 (else in UTF-16).
    bool m_utf8 = false;
};
