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
    // Written as bytes by this program; as text or a number by earlier ones.
    const QString text = data.metaType().id() == QMetaType::QByteArray ? QString::fromUtf8(data.toByteArray())
                                                                        : data.toString();
    *version = text.trimmed();
    return true;
}

QSqlError writeRepertoryVersion(const QString& text)
{
    QSqlQuery query(QSqlDatabase::database(zavuzeduvadConnectionName));
    if (!query.prepare(QStringLiteral("REPLACE INTO T_Configuration (key, data) VALUES(:0, :1)")))
        return query.lastError();
    query.bindValue(0, s_key);
    query.bindValue(1, QStringLiteral(" %1 ").arg(text).toUtf8());
    if (!query.exec())
        return query.lastError();
    return QSqlError();
}
