#include "repertoryVersion.h"

#include "databases.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>

namespace
{
const QString s_key = QStringLiteral("RepertoryVersion");
}

bool readRepertoryVersion(QString* version)
{
    QSqlQuery query(QSqlDatabase::database(zavuzeduvadConnectionName));
    if (!query.prepare(QStringLiteral("SELECT data FROM T_Configuration WHERE key = :0")))
        return false;
    query.bindValue(0, s_key);
    if (!query.exec() || !query.next())
        return false;
    const QVariant data = query.value(0);
    // Text, or bytes where the column had numeric affinity; a number from earlier files.
    const QString text =
        data.metaType().id() == QMetaType::QByteArray ? QString::fromUtf8(data.toByteArray()) : data.toString();
    *version = text.trimmed();
    return true;
}

namespace
{
// Whether the data column keeps a text as written: TEXT, as the tables are
// made and converted now. A file not yet converted (read-only when it was
// opened, say) still declares STRING, whose numeric affinity would turn
// " 1.0 " into the integer 1.
bool dataKeepsText(const QSqlDatabase& db)
{
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("PRAGMA table_info(T_Configuration)")))
        return false;
    while (query.next()) {
        if (query.value(1).toString().compare(QLatin1String("data"), Qt::CaseInsensitive) != 0)
            continue;
        const QString type = query.value(2).toString().toUpper();
        return type.contains(QLatin1String("TEXT")) || type.contains(QLatin1String("CHAR")) ||
               type.contains(QLatin1String("CLOB"));
    }
    return false;
}
} // namespace

QSqlError writeRepertoryVersion(const QString& text)
{
    const QSqlDatabase db = QSqlDatabase::database(zavuzeduvadConnectionName);
    const QString value = QStringLiteral(" %1 ").arg(text);
    const bool asText = dataKeepsText(db);
    QSqlQuery query(db);
    if (!query.prepare(QStringLiteral("REPLACE INTO T_Configuration (key, data) VALUES(:0, :1)")))
        return query.lastError();
    query.bindValue(0, s_key);
    // Bytes are kept as written under any affinity, and read back as text.
    query.bindValue(1, asText ? QVariant(value) : QVariant(value.toUtf8()));
    if (!query.exec())
        return query.lastError();
    return QSqlError();
}
