#pragma once

#include "remedyListKey.h"
#include "ui_rpZavuzeduvad.h"

#include <QByteArray>
#include <QMainWindow>
#include <QSqlQuery>
#include <QString>
#include <QStringList>

class QTreeWidgetItem;
class SymptomPathIndex;
class SymptomRowReader;
class rpSymptomItem;

// The repertory window: the chosen repertory's symptom tree, the searches, the
// working calculation and the import. Closing it only hides it; the patient
// window deletes it when the program ends.
class rpZavuzeduvad : public QMainWindow, private Ui::rpZavuzeduvad
{
    Q_OBJECT

public:
    rpZavuzeduvad();
    ~rpZavuzeduvad() override;

    static rpZavuzeduvad* instance();

    void setPatientLabel(const QString& name, bool female);
    void setCalculation(QByteArray data);

Q_SIGNALS:
    void calculationSaved(const QByteArray& data);

public Q_SLOTS:
    void setPatientGender(const QString& gender);

private Q_SLOTS:
    void updateActions();
    void importData();
    void addToCalculation(QTreeWidgetItem* item, int column);
    void find();
    void findNext();
    void findPrevious();
    void showSetup();
    void setCurrentZavuzeduvad(int index);
    void showDrugs(QTreeWidgetItem* item, QTreeWidgetItem* previous);
    void saveCalculation();
    void openPatientManagement();

private:
    QByteArray calculationData();

    void fillRepertoryCombo();
    void loadRepertory();
    rpSymptomItem* addSymptomItem(QSqlQuery& query);
    QTreeWidgetItem* findOrCreatePath(const QStringList& path);

    void updateCipherKey();
    QString decryptText(const QByteArray& data);
    QByteArray encryptText(const QString& text);

    bool prepareTreeSearch();
    void showTreeMatch();

    void editRepertoryVersion();

    QString m_lastFindKey;
    QTreeWidgetItem* m_highlighted = nullptr;
    QSqlQuery m_findQuery;
    quint8 m_key[16] = {};
    QString m_author;
    QString m_zavuzeduvad;

    // Read once at construction; the key of every conversion is built with them.
    RemedyKeyParameters m_keyParameters;
    // Set only while loadRepertory fills the tree: the tree is built beneath
    // m_loadRoot, away from the view, and handed to _twSymptoms whole.
    SymptomPathIndex* m_pathIndex = nullptr;
    SymptomRowReader* m_rows = nullptr;
    QTreeWidgetItem* m_loadRoot = nullptr;
    const QTreeWidgetItem* m_symptomShape = nullptr;

    // The author and title m_key was last built for.
    static QString s_keyAuthor;
    static QString s_keyZavuzeduvad;
};

// Set while the repertory window exists.
extern rpZavuzeduvad* g_zavuzeduvad;
