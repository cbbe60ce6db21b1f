#pragma once

#include "remedyListKey.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>

// Symptom rows written straight into the repertory database's T_Symptoms, the
// remedy list enciphered as the program stores it.
struct SymptomRow
{
    QVariant author;
    QVariant title;
    QStringList levels; // from the chapter down; missing or empty levels are stored as NULL
    int number = 0;
    QString drugs;
    QString oid; // a new UUID when empty
};

// A row of the repertory author - title; a new oid.
SymptomRow symptomRow(const QString& author, const QString& title, const QStringList& levels, int number,
                      const QString& drugs);

// Writes rows with the key for their author and title, in one transaction.
// Returns false, with a warning naming the driver error, when a row fails.
bool insertSymptoms(const QList<SymptomRow>& rows, const RemedyKeyParameters& parameters = {});

// Writes one row whose drugs column holds exactly the given bytes.
bool insertRawSymptom(const SymptomRow& row, const QByteArray& drugs);

// The key the program builds for author + title.
QByteArray remedyKeyFor(const QString& author, const QString& title, const RemedyKeyParameters& parameters = {});
