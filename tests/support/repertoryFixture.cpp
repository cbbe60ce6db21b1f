/*
 * Writes symptom rows into T_Symptoms on the repertory connection. insertSymptoms enciphers each
 * row's remedy list with a key built from its author and title and inserts all rows in one
 * transaction. insertRawSymptom stores the given bytes unchanged. Both paths end in insert, which
 * binds the columns by position.
 */
#include "repertoryFixture.h"

#include "databases.h"
#include "remedyListText.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <QUuid>

namespace
{
bool insert(const SymptomRow& row, const QByteArray& drugs)
{
    QSqlQuery query(QSqlDatabase::database(zavuzeduvadConnectionName));
    query.prepare(QStringLiteral(
        "INSERT INTO T_Symptoms (oid, number, chapter, category, subCategory1, subCategory2, subCategory3, "
        "subCategory4, author, zavuzeduvad, drugs) VALUES (:0, :1, :2, :3, :4, :5, :6, :7, :8, :9, :10)"));
    query.bindValue(0, row.oid.isEmpty() ? QUuid::createUuid().toString() : row.oid);
    query.bindValue(1, row.number);
    // Six levels fill parameters 2 to 7. A level past the list's end comes back empty from value()
    // and, like an empty one, is bound as a typed null string; levels beyond six are dropped.
    for (int i = 0; i < 6; ++i) {
        const QString level = row.levels.value(i);
        query.bindValue(2 + i, level.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(level));
    }
    query.bindValue(8, row.author);
    query.bindValue(9, row.title);
    query.bindValue(10, drugs);
    if (!query.exec()) {
        qWarning() << "insert failed:" << query.lastError().text();
        return false;
    }
    return true;
}
} // namespace

SymptomRow symptomRow(const QString& author, const QString& title, const QStringList& levels, int number,
                      const QString& drugs)
{
    SymptomRow row;
    row.author = author;
    row.title = title;
    row.levels = levels;
    row.number = number;
    row.drugs = drugs;
    return row;
}

QByteArray remedyKeyFor(const QString& author, const QString& title, const RemedyKeyParameters& parameters)
{
    // A 16-byte buffer handed to buildRemedyListKey to write into.
    QByteArray key(16, '\0');
    buildRemedyListKey(author + title, parameters, reinterpret_cast<quint8*>(key.data()));
    return key;
}

bool insertSymptoms(const QList<SymptomRow>& rows, const RemedyKeyParameters& parameters)
{
    QSqlDatabase db = QSqlDatabase::database(zavuzeduvadConnectionName);
    db.transaction();
    for (const SymptomRow& row : rows) {
        const QByteArray key = remedyKeyFor(row.author.toString(), row.title.toString(), parameters);
        if (!insert(row, encryptRemedyList(row.drugs, reinterpret_cast<const quint8*>(key.constData())))) {
            // The first failing row rolls back every row inserted before it in this call.
            db.rollback();
            return false;
        }
    }
    return db.commit();
}

bool insertRawSymptom(const SymptomRow& row, const QByteArray& drugs)
{
    return insert(row, drugs);
}
