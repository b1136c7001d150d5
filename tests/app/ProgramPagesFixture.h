#pragma once
// The program as it is joined at start over a project from the template
// with rows in every list, every page reached through its ribbon command.
#include "ProgramPages.h"
#include "ShellFixture.h"

#include "grid/TablePage.h"
#include "market_model/factors/FactorChange.h"
#include "shell/Database.h"
#include "shell/data/SqlStatement.h"
#include "xml_exchange/export/RegisterExport.h"
#include "shell/app/RibbonActions.h"

#include <QApplication>
#include <QComboBox>
#include <QSqlQuery>
#include <QTimer>

class ProgramPages : public ShellFixture {
protected:
    // A project from the template with `n` rows in each table of the pages
    // (n = 1 and n = 2 give two projects that differ in every list).
    QString project(const QString& name, int n)
    {
        const QString path = copyTemplate(name);
        {
            QSqlDatabase db = OpenConnection(path, QStringLiteral("fill"));
            QSqlQuery q(db);
            const auto exec = [&](const QString& sql) { EXPECT_TRUE(q.exec(sql)) << sql.toStdString(); };
            for (int i = 1; i <= n; ++i) {
                const QString k = QString::number(i);
                exec(QStringLiteral("INSERT INTO Segments (ID, NameVRI, CodeCalcVRI, CodeVRI, SegmentNo) "
                                    "VALUES (%1, 'Сегмент %1', '01:0%1', '1.%1', %1)")
                         .arg(k));
                exec(QStringLiteral("INSERT INTO Zors (ID, Name, KLADR) VALUES (%1, 'Хозяйство %1', "
                                    "'0100000000000')")
                         .arg(k));
                exec(QStringLiteral("INSERT INTO AgroZones (No, VP1) VALUES (%1, 100)").arg(k));
                exec(QStringLiteral("INSERT INTO Zatraty (ID, Name) VALUES (%1, 'Затраты %1')").arg(k));
                exec(QStringLiteral("INSERT INTO RegPochvy (ID, Code, Description, PochvaID, LitologyID, "
                                    "PriznakPrigodnID) VALUES (%1, 'П%1', 'Почва %1', 1, 1, 1)")
                         .arg(k));
                exec(QStringLiteral("INSERT INTO VegetableCosts (AgroZoneNo, VegetableID, CenaV) VALUES (%1, 1, 10)")
                         .arg(k));
                exec(QStringLiteral("INSERT INTO ZorPochvy (ZorID, RegPochvaID, AgroZoneNo, Area) "
                                    "VALUES (%1, %1, %1, 10)")
                         .arg(k));
                exec(QStringLiteral("INSERT INTO CadastrToKLADR (CADASTR, KLADR) VALUES ('0%1', '0100000000000')")
                         .arg(k));
                exec(QStringLiteral("INSERT INTO PriceCosts (ID, Name, Cena) VALUES (%1, 'Цена %1', 1)").arg(k));
                for (int kind = 1; kind <= 7; ++kind) {
                    const QString number = QStringLiteral("01:0%1:0000001:%2").arg(k).arg(kind);
                    exec(QStringLiteral("INSERT INTO Parcels (CadastralNo, CadastralNo2, KLADR, CalcNo, Area, "
                                        "SegmentID) VALUES ('%1', '%1', '0100000000000', %2, 100, %3)")
                             .arg(number)
                             .arg(kind)
                             .arg(k));
                    exec(QStringLiteral("INSERT INTO Type%1 (ParcelID) SELECT ID FROM Parcels WHERE CadastralNo = '%2'")
                             .arg(kind)
                             .arg(number));
                }
            }
        }
        CloseConnection(QStringLiteral("fill"));
        return path;
    }

    // A project of `n` rows in every list, its parcels with costs, a numeric
    // factor of the user's with its columns, then the statements given.
    QString projectWithFactor(const QString& name, int n, qint64 factor, const QString& factorName,
                              const QStringList& more)
    {
        const QString path = project(name, n);
        {
            QSqlDatabase db = OpenConnection(path, QStringLiteral("factor"));
            sqlite3* h = SqliteHandle(db);
            ExecSql(h, QStringLiteral("UPDATE Parcels SET Cost = 1000 + 10 * ID, SCCost = 10 + ID"));
            ExecSql(h, QStringLiteral("INSERT INTO Factors (ID, \"Name\", \"Numeric\", DataSource, EdIzm, Standart, "
                                      "Modeling) VALUES (?, ?, 1, 'User', '', 1, 1)"),
                    {factor, factorName});
            for (const QString& sql : AddFactorColumnsSql(factor, true) + more)
                ExecSql(h, sql);
        }
        CloseConnection(QStringLiteral("factor"));
        return path;
    }

    // The cost dictionary's rows as the export writes them, a row a line.
    static std::string dictionaryText(const std::vector<DictionaryStatsRow>& rows)
    {
        QStringList lines;
        for (const DictionaryStatsRow& r : rows) {
            QStringList cells{r.code};
            for (int k = 0; k < 6; ++k)
                cells << QString::number(r.minimum[k], 'g', 12) << QString::number(r.average[k], 'g', 12);
            lines << cells.join(u' ');
        }
        return lines.join(u'\n').toStdString();
    }

    // The program as main() joins it, its window shown, the administrator's logins.
    void startJoined()
    {
        startProgram();
        JoinProgram(*objects);
        main()->show();
        scriptLogin(QStringLiteral("admin"), QString());
    }

    void open(const QString& path)
    {
        ASSERT_TRUE(main()->OpenProject(path));
        ASSERT_TRUE(main()->LoggedIn);
    }

    // The page commands the program gives a handler (the enabled ones).
    QStringList pageCommands()
    {
        main()->ApplicationEventsIdle();
        QStringList names;
        for (const ActionSpec& spec : RibbonActionSpecs())
            if (spec.pageCommand && main()->Action(spec.name)->isEnabled())
                names << spec.name;
        return names;
    }

    // What the page on show lists: its rows and the items of its choice boxes
    // (the land-use units, the districts).
    QString shownNow() const
    {
        DockedPage* page = main()->CurrentForm;
        if (!page)
            return QStringLiteral("no page");
        QString text = QStringLiteral("rows %1").arg(page->RecordCount());
        for (const QComboBox* box : page->PageWidget()->findChildren<QComboBox*>()) {
            text += QStringLiteral("; ") + box->objectName() + u':';
            for (int i = 0; i < box->count(); ++i)
                text += u' ' + box->itemText(i);
        }
        return text;
    }

    // What the page of a command shows once the command ran; a command that
    // opens a modal dialog (an export) is closed at once and shows nothing.
    QString shownAfter(const QString& command)
    {
        bool modal = false;
        QTimer closer;
        QObject::connect(&closer, &QTimer::timeout, [&modal] {
            if (QWidget* w = QApplication::activeModalWidget()) {
                modal = true;
                w->close();
            }
        });
        closer.start(20);
        main()->Action(command)->trigger();
        QCoreApplication::processEvents();
        return modal ? QString() : shownNow();
    }
};

