// Start-up: the creation order, the ribbon at start, the missing classifier,
// the program's own protocol view.
#include "ShellFixture.h"

#include "shell/data/JobHost.h"
#include "platform/Translations.h"
#include "shell/app/RibbonActions.h"
#include "shell/forms/Ribbon.h"
#include "shell/forms/formLogs.h"
#include "shell/forms/formMsgLog.h"
#include "shell/forms/formNewDB.h"
#include "shell/forms/formProgress.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QTranslator>

TEST_F(ShellFixture, StartUpCreatesTheObjectsInTheFixedOrder)
{
    startProgram();
    ASSERT_FALSE(objects->terminateRequested);
    const QStringList& created = objects->created;
    ASSERT_GE(created.size(), 3);
    EXPECT_EQ(created.mid(0, 3), (QStringList{"dmk", "dm", "WndMain"}));
    for (const char* global : {"frmNewDB", "frmProperty", "frmProgress", "frmTreeKLADR", "AboutBox", "frmUpdateData",
                               "frmKLADRs", "frmMsgLog", "frmPass", "frmLogin", "frmLogs"})
        EXPECT_TRUE(created.contains(QLatin1String(global))) << global;
    int previous = -1;
    for (const QString& global : created) {
        const int position = CreationOrder().indexOf(global);
        EXPECT_GT(position, previous) << global.toStdString();
        previous = position;
    }
    // Every name of the order makes its object.
    EXPECT_EQ(created, CreationOrder());
    EXPECT_NE(main(), nullptr);
    EXPECT_NE(objects->login, nullptr);
    EXPECT_NE(objects->logs, nullptr);
    // Nothing is open and every window but the main one stays hidden.
    EXPECT_FALSE(backend()->IsConnected());
    EXPECT_FALSE(objects->login->isVisible());
    EXPECT_FALSE(objects->newDB->isVisible());
}

TEST(StartUp, StandardDialogsSpeakRussian)
{
    QTranslator* translator = InstallQtTranslations();
    if (!translator)
        GTEST_SKIP() << "the toolkit's Russian texts are not installed";
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Отмена"));
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "File &name:"), QStringLiteral("&Имя файла:"));
    QCoreApplication::removeTranslator(translator);
    delete translator;
}

TEST_F(ShellFixture, RibbonAtStartOffersOnlyNewOpenAndExit)
{
    startProgram();
    main()->ApplicationEventsIdle();
    QTabWidget* tabs = main()->Ribbon()->Tabs();
    ASSERT_EQ(tabs->count(), 3);
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("Подготовка данных"));
    EXPECT_EQ(tabs->tabText(1), QStringLiteral("Расчет кадастровой стоимости"));
    EXPECT_EQ(tabs->tabText(2), QStringLiteral("Выгрузка данных в XML"));
    EXPECT_EQ(tabs->currentIndex(), 2);
    for (const char* name : {"aNew", "aOpen", "aExit"})
        EXPECT_TRUE(main()->Action(QLatin1String(name))->isEnabled()) << name;
    for (const ActionSpec& spec : RibbonActionSpecs()) {
        if (spec.name != QLatin1String("aNew") && spec.name != QLatin1String("aOpen")
            && spec.name != QLatin1String("aExit")) {
            EXPECT_FALSE(main()->Action(spec.name)->isEnabled()) << spec.name.toStdString();
        }
    }
    // Every command of the tabs is on the ribbon, with its screen tip.
    QToolButton* parcels = main()->Ribbon()->ButtonOf(QStringLiteral("aParcels"));
    ASSERT_NE(parcels, nullptr);
    EXPECT_TRUE(parcels->toolTip().contains(QStringLiteral("Земельные участки")));
    // The program has no help: no tip sends the user to F1.
    for (const ActionSpec& spec : RibbonActionSpecs())
        if (QToolButton* button = main()->Ribbon()->ButtonOf(spec.name)) {
            EXPECT_FALSE(button->toolTip().contains(QStringLiteral("F1"))) << spec.name.toStdString();
        }
    EXPECT_TRUE(main()->Ribbon()->ButtonOf(QStringLiteral("aAnalogs"))->toolTip().isEmpty());
    EXPECT_EQ(main()->Ribbon()->ButtonOf(QStringLiteral("aIerXml"))->text(), QStringLiteral("Выгрузка\nв &XML IER"));
    EXPECT_EQ(FindActionSpec(QStringLiteral("aType6"))->header, QStringLiteral("6 ВР - Земельные участки"));
    EXPECT_EQ(FindActionSpec(QStringLiteral("aZatrVU"))->header,
              QStringLiteral("1 ВР - Затраты на возд. и уборку культур (руб./га)"));
    EXPECT_EQ(main()->windowTitle(), QStringLiteral("НУВА-С"));
}

TEST_F(ShellFixture, MissingClassifierEndsTheProgramAfterCreatingEverything)
{
    const QString programFolder = dir.filePath(QStringLiteral("a/b/c/d/program"));
    ASSERT_TRUE(QDir().mkpath(programFolder));
    StartUpOptions options;
    options.programDir = programFolder;
    objects = CreateProgramObjects(std::move(options));
    EXPECT_TRUE(objects->terminateRequested);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith(QStringLiteral("Отсутствует файл "))) << messages[0].toStdString();
    // Creation went on to the last object; the loop is not entered.
    EXPECT_TRUE(objects->created.contains(QStringLiteral("frmLogs")));
    EXPECT_NE(objects->main, nullptr);
    EXPECT_NE(RunProgram(*objects), 0); // a failed start
    EXPECT_FALSE(main()->isVisible());
}

TEST_F(ShellFixture, SpreadsheetExportsRunUnderTheProgressWindow)
{
    startProgram();
    const JobHost& jobs = backend()->Jobs();
    // Cancel pressed in the window while the job waits for it; the window
    // shows the job's last text until it closes.
    QString shown;
    QString caption;
    QTimer::singleShot(50, objects->progress, [&] {
        EXPECT_TRUE(objects->progress->isVisible());
        caption = objects->progress->windowTitle();
        objects->progress->bt->click();
    });
    const JobResult r = jobs.run(std::make_unique<FunctionJob>([](Feedback& feedback) {
        for (int i = 0; i < 1000 && !feedback.IsCanceled(); ++i)
            QThread::msleep(10);
        feedback.SetStatus(QStringLiteral("Выгрузка прервана"));
        return feedback.IsCanceled() ? JobResult::Canceled() : JobResult::Done();
    }),
                                 QStringLiteral("Выгрузка в файл: Участки.xlsx"));
    EXPECT_TRUE(r.WasCanceled());
    EXPECT_EQ(caption, QStringLiteral("Выгрузка в файл: Участки.xlsx"));
    EXPECT_EQ(objects->progress->Label->text(), QStringLiteral("Выгрузка прервана"));
    EXPECT_FALSE(objects->progress->isVisible());

    // The next run shows its own caption, not the export's: none when it gives none.
    QTimer::singleShot(50, objects->progress, [&] { caption = objects->progress->windowTitle(); });
    jobs.run(std::make_unique<FunctionJob>([](Feedback&) {
        QThread::msleep(200);
        return JobResult::Done();
    }));
    EXPECT_EQ(caption, QString());
}

// The program's own protocol view, as the start-up wires it: a finished run's
// lines open in a window over the window the user works in, and over a
// modal dialog that ran the job the window is modal to that dialog, so that
// the dialog cannot come back over it.
TEST_F(ShellFixture, ARunsProtocolOpensOverTheWindowThatRanIt)
{
    startProgram();
    const auto protocols = [] {
        QList<TfrmMsgLog*> out;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* log = qobject_cast<TfrmMsgLog*>(w); log && log->objectName() == "frmRunProtocol")
                out << log;
        return out;
    };
    const QStringList lines{QStringLiteral("Участок 01:01:1:1 пропущен: не определена кадастровая стоимость")};

    // Over the main window, free.
    backend()->Jobs().showProtocol(QStringLiteral("Расчёт"), lines);
    QList<TfrmMsgLog*> shown = protocols();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0]->isVisible());
    EXPECT_EQ(shown[0]->parentWidget(), main());
    EXPECT_EQ(shown[0]->windowModality(), Qt::NonModal);
    EXPECT_EQ(shown[0]->windowTitle(), QStringLiteral("Протокол: Расчёт"));
    EXPECT_EQ(shown[0]->mLog->toPlainText(), lines.join(u'\n'));
    shown[0]->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(protocols().isEmpty());

    // A run of a modal dialog under the program's progress window.
    QDialog owner(main());
    owner.setWindowTitle(QStringLiteral("Экспорт данных участков в XML по районам"));
    QTimer::singleShot(0, &owner, [&] {
        backend()->Jobs().run(std::make_unique<FunctionJob>([&](Feedback& feedback) {
                                  feedback.AddProtocolLine(lines[0]);
                                  return JobResult::Done();
                              }),
                              QStringLiteral("Выгрузка в папку: out"));
        shown = protocols();
        owner.accept();
    });
    owner.exec();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0]->parentWidget(), &owner);
    EXPECT_EQ(shown[0]->windowModality(), Qt::WindowModal);
    EXPECT_EQ(shown[0]->windowTitle(), QStringLiteral("Протокол: Выгрузка в папку: out"));
    EXPECT_EQ(shown[0]->mLog->toPlainText(), lines.join(u'\n'));
}
