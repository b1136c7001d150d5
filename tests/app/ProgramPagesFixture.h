#pragma once
// The program as it is joined at start over a project from the template
// with rows in every list, every page reached through its ribbon command.
#include "ProgramPages.h"
#include "ShellFixture.h"

#include "grid/TablePage.h"
#include "shell/forms/formProgress.h"
#include "market_model/factors/FactorChange.h"
#include "parcels/statistics/StatisticsPages.h"
#include "soil_valuation/values/SoilMatrixPage.h"
#include "shell/Database.h"
#include "shell/data/SqlStatement.h"
#include "xml_exchange/export/RegisterExport.h"
#include "shell/app/RibbonActions.h"

#include <QAbstractItemView>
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
                // Every soil in the first unit: its list differs between projects.
                exec(QStringLiteral("INSERT INTO ZorPochvy (ZorID, RegPochvaID, AgroZoneNo, Area) "
                                    "VALUES (1, %1, %1, 10)")
                         .arg(k));
                exec(QStringLiteral("INSERT INTO CadastrToKLADR (CADASTR, KLADR) VALUES ('0%1', '0100000000000')")
                         .arg(k));
                exec(QStringLiteral("INSERT INTO PriceCosts (ID, Name, Cena) VALUES (%1, 'Цена %1', 1)").arg(k));
                // The market model's lists: a factor of the user's with its
                // columns, an analog, a grouping and its reference parcel
                // (keys past those the tests give their own rows).
                const QString id = QString::number(100 + i);
                exec(QStringLiteral("INSERT INTO Factors (ID, \"Name\", \"Numeric\", DataSource, EdIzm, Standart, "
                                    "Modeling) VALUES (%1, 'Фактор %2', 1, 'User', '', 1, 1)")
                         .arg(id, k));
                for (const QString& sql : AddFactorColumnsSql(100 + i, true))
                    exec(sql);
                exec(QStringLiteral("INSERT INTO Analogs (ID, \"Exclude\", \"Name\", SCCost) VALUES (%1, 0, "
                                    "'Объект-аналог %2', %2)")
                         .arg(id, k));
                exec(QStringLiteral("INSERT INTO Groups3 (ID, ParentID, \"Name\") VALUES (%1, NULL, 'Группировка %2')")
                         .arg(id, k));
                exec(QStringLiteral("INSERT INTO Parcels3St (GroupID, CadastralNo) VALUES (%1, '01:0%2:0000001:3')")
                         .arg(id, k));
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
            // The kind-1 parcels in the units: the first in the last unit, the last in the first.
            exec(QStringLiteral(
                "UPDATE Type1 SET ZorID = (SELECT count(*) FROM Type1 t WHERE t.ParcelID >= Type1.ParcelID)"));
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

    // Every page command of the ribbon, in its order.
    static QStringList ribbonPageCommands()
    {
        QStringList names;
        for (const ActionSpec& spec : RibbonActionSpecs())
            if (spec.pageCommand)
                names << spec.name;
        return names;
    }

    // A walk over the pages went over every page command of the ribbon.
    static void expectEveryPageWalked(const QStringList& walked)
    {
        const QStringList all = ribbonPageCommands();
        QStringList left;
        for (const QString& command : all)
            if (!walked.contains(command))
                left << command;
        EXPECT_EQ(walked, all) << "the walk left out " << left.join(u' ').toStdString();
    }

    // What the page on show lists: its rows, the items of its choice boxes
    // (the land-use units, the districts) and the rows its views show (the
    // grids, trees and lists: the first rows' texts).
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
        for (const QAbstractItemView* view : page->PageWidget()->findChildren<QAbstractItemView*>()) {
            if (!view->isVisible() || !view->model())
                continue;
            text += QStringLiteral("; ") + view->objectName() + u':' + viewRows(*view->model(), QModelIndex());
        }
        return text;
    }

    // The rows of a model under a parent, children within braces; the first
    // rows of a long list.
    static QString viewRows(const QAbstractItemModel& model, const QModelIndex& parent)
    {
        QString text;
        const int rows = model.rowCount(parent);
        for (int r = 0; r < rows && r < 20; ++r) {
            text += QStringLiteral(" [");
            for (int c = 0; c < model.columnCount(parent) && c < 12; ++c)
                text += model.index(r, c, parent).data().toString() + u'|';
            if (const QModelIndex child = model.index(r, 0, parent); model.hasChildren(child))
                text += u'{' + viewRows(model, child) + u'}';
            text += u']';
        }
        return text;
    }

    // What the page of a command shows once the command ran and what its
    // user chooses to see rows was chosen: on a statistics page its figures
    // computed as the user asks for them (nothing written), on a page of the
    // soil values the first land-use unit; empty for a command that opens a
    // dialog.
    QString shownWithFigures(const QString& command)
    {
        if (shownAfter(command).isEmpty())
            return {};
        DockedPage* page = main()->CurrentForm;
        if (auto* soil = dynamic_cast<TfrmSoilMatrix*>(page)) {
            soil->cbZors->setCurrentIndex(0);
            soil->cbZorsSelect();
        } else if (auto* segments = dynamic_cast<TfrmStatInfo*>(page))
            segments->tbSSInfoCheckClick();
        else if (auto* kinds = dynamic_cast<TfrmStatInfo2*>(page))
            kinds->tbSSInfoClick();
        else if (auto* subgroups = dynamic_cast<TfrmStatInfo3*>(page))
            subgroups->tbSSInfoClick();
        QCoreApplication::processEvents();
        return shownNow();
    }

    // What the page of a command shows once the command ran; a command that
    // opens a modal dialog (an export) is closed at once and shows nothing.
    // Closes the dialog a command shows, as a user would; true when there
    // was one. A job's progress window (a list read, a run) is no dialog of
    // the command's: it stays.
    static bool closeCommandDialog()
    {
        QWidget* w = QApplication::activeModalWidget();
        if (!w || qobject_cast<TfrmProgress*>(w))
            return false;
        w->close();
        return true;
    }

    QString shownAfter(const QString& command)
    {
        bool modal = false;
        QTimer closer;
        QObject::connect(&closer, &QTimer::timeout, [&modal] {
            if (closeCommandDialog())
                modal = true;
        });
        closer.start(20);
        main()->Action(command)->trigger();
        QCoreApplication::processEvents();
        return modal ? QString() : shownNow();
    }
};

