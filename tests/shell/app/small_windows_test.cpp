// Progress windows, message log, about box, login rules, history window,
// docking and the idle rules.
#include "ShellFixture.h"

#include "grid/DialogFolders.h"
#include "grid/PexDBGrid.h"
#include "shell/data/JobHost.h"
#include "shell/data/KeyReadJob.h"
#include "platform/TextFile.h"
#include "shell/Functions.h"
#include "shell/ProjectSettings.h"
#include "shell/app/CommandRules.h"
#include "shell/app/DataModuleBackend.h"
#include "shell/app/Login.h"
#include "shell/app/RibbonActions.h"
#include "shell/data/Tdm.h"
#include "shell/forms/AboutBox.h"
#include "shell/forms/HistoryGrid.h"
#include "shell/forms/MessageBoxes.h"
#include "shell/forms/Ribbon.h"
#include "shell/forms/formLogin.h"
#include "shell/forms/formLogs.h"
#include "shell/forms/formMsgLog.h"
#include "shell/forms/formPass.h"
#include "shell/forms/formProgress.h"
#include "shell/forms/formProperty.h"
#include "shell/forms/formUpdateData.h"
#include "shell/kladr/frameKLADR.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QPointer>
#include <QKeyEvent>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QTableView>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

// The window shows the job's feedback, its button cancels the job once, and
// it closes only when the job has finished.
TEST(ProgressWindow, ShowsTheFeedbackCancelsOnceAndClosesWhenTheJobEnds)
{
    TfrmProgress form;
    JobRunner runner;
    std::atomic<bool> reachedHalf{false};
    auto job = std::make_unique<FunctionJob>([&](Feedback& fb) {
        fb.SetStatus(u"Выгрузка участков"_qs);
        fb.SetProgress(50, 200);
        reachedHalf = true;
        int kept = 0;
        while (!fb.IsCanceled()) {
            QThread::msleep(2);
            ++kept;
        }
        return JobResult::Canceled(kept);
    });
    int seenValue = -1, seenMaximum = -1;
    bool seenFigure = false;
    QString seenText;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &form, [&] {
        if (!reachedHalf || !form.isVisible())
            return;
        QCoreApplication::processEvents(); // the queued progress of the job
        seenValue = form.pb->value();
        seenMaximum = form.pb->maximum();
        seenFigure = form.pb->isTextVisible();
        seenText = form.Label->text();
        form.close(); // the close box is refused
        form.reject(); // and so is Escape
        EXPECT_TRUE(form.isVisible());
        form.bt->click();
        EXPECT_FALSE(form.bt->isEnabled());
        EXPECT_TRUE(form.Cancelled());
        poll.stop();
    });
    poll.start(10);
    QTimer::singleShot(10000, &runner, &JobRunner::Cancel); // a guard against hanging
    const JobResult r = form.Run(runner, std::move(job));
    EXPECT_TRUE(r.WasCanceled());
    EXPECT_EQ(seenValue, 50);
    EXPECT_EQ(seenMaximum, 200);
    EXPECT_TRUE(seenFigure);
    EXPECT_EQ(seenText, u"Выгрузка участков"_qs);
    EXPECT_FALSE(form.isVisible());
    EXPECT_FALSE(runner.IsRunning());
    EXPECT_EQ(form.pb->value(), 0);
}

TEST(ProgressWindow, WorkEndingBeforeTheShowingReturnsAtOnce)
{
    TfrmProgress form;
    JobRunner runner;
    // An error of the job comes back to the caller; no box is shown by the job.
    QElapsedTimer timer;
    timer.start();
    const JobResult r = form.Run(runner, std::make_unique<FunctionJob>([](Feedback&) {
                                     return JobResult::Failed(u"Нет данных для выгрузки"_qs);
                                 }));
    EXPECT_LT(timer.elapsed(), 5000);
    EXPECT_EQ(r.error, u"Нет данных для выгрузки"_qs);
    EXPECT_FALSE(form.isVisible());

    // Driven by hand: a finish before the showing makes the showing return
    // at once; the next run starts clean.
    Feedback first;
    form.Begin(&first);
    first.Cancel();
    EXPECT_TRUE(form.Cancelled());
    form.Finish();
    timer.restart();
    EXPECT_EQ(form.exec(), QDialog::Accepted);
    EXPECT_LT(timer.elapsed(), 2000);
    Feedback second;
    form.Begin(&second);
    EXPECT_FALSE(form.Cancelled());
    EXPECT_TRUE(form.bt->isEnabled());
    EXPECT_FALSE(form.pb->isTextVisible()); // no «0%» before the run reports a measured course
    first.SetProgress(7, 9); // the old run's feedback no longer reaches the window
    EXPECT_EQ(form.pb->value(), 0);
    QTimer::singleShot(50, &form, [&] { form.Finish(); });
    EXPECT_EQ(form.exec(), QDialog::Accepted);
    EXPECT_FALSE(form.isVisible());
}

// The lines a run wrote reach the program's protocol view once the window
// has closed, before the caller says how the run ended; a run without lines
// shows none. The view is a window of its own that saves them.
TEST(ProgressWindow, ARunsProtocolIsShownWhenItEnds)
{
    struct Shown {
        QString caption;
        QStringList lines;
        bool progressVisible = true;
    };
    QList<Shown> shown;
    TfrmProgress form;
    JobHost jobs; // as the program's: its runs under the progress window
    jobs.setRunner([&form](std::unique_ptr<Job> job, const QString& caption) {
        JobRunner runner;
        return form.Run(runner, std::move(job), caption);
    });
    jobs.setProtocolView([&](const QString& caption, const QStringList& lines) {
        shown << Shown{caption, lines, form.isVisible()};
    });
    const QStringList skipped{u"Участок 01:01:1:1 пропущен: не определена кадастровая стоимость"_qs,
                              u"Участок 01:01:1:2 пропущен: не определена кадастровая стоимость"_qs};
    for (const JobResult::Outcome outcome :
         {JobResult::Outcome::Failed, JobResult::Outcome::Canceled, JobResult::Outcome::Done}) {
        shown.clear();
        const JobResult r = jobs.run(std::make_unique<FunctionJob>([&](Feedback& fb) {
                                         for (const QString& line : skipped)
                                             fb.AddProtocolLine(line);
                                         return JobResult{outcome, {}, {}, {}, {}};
                                     }),
                                     u"Выгрузка в папку: out"_qs);
        EXPECT_EQ(r.protocol, skipped);
        ASSERT_EQ(shown.size(), 1);
        EXPECT_EQ(shown[0].caption, u"Выгрузка в папку: out"_qs);
        EXPECT_EQ(shown[0].lines, skipped);
        EXPECT_FALSE(shown[0].progressVisible);
    }
    shown.clear();
    jobs.run(std::make_unique<FunctionJob>([](Feedback&) { return JobResult::Done(); }));
    EXPECT_TRUE(shown.isEmpty());

    QTemporaryDir dir;
    QPointer<TfrmMsgLog> window = ShowRunProtocol(nullptr, u"Выгрузка в папку: out"_qs, skipped);
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), u"Протокол: Выгрузка в папку: out"_qs);
    EXPECT_EQ(window->mLog->toPlainText(), skipped.join(u'\n'));
    QString proposed;
    window->AskFileName = [&](const QString& name) {
        proposed = name;
        return dir.filePath(name);
    };
    window->bbSave->click();
    EXPECT_EQ(proposed, u"Протокол.txt"_qs);
    EXPECT_EQ(ReadTextLines(dir.filePath(proposed)), skipped);
    window->BitBtn1->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(window);
}

// Work of an unknown length shows one busy bar, the indicator; the
// progress bar stays empty until a total is known.
TEST(ProgressWindow, AnUnknownTotalShowsOneBusyBar)
{
    TfrmProgress form;
    Feedback feedback;
    form.Begin(&feedback);
    auto busy = [](const QProgressBar* bar) { return bar->minimum() == 0 && bar->maximum() == 0; };
    feedback.SetProgress(0, 0);
    QCoreApplication::processEvents();
    EXPECT_TRUE(busy(form.Animate));
    EXPECT_FALSE(busy(form.pb));
    EXPECT_EQ(form.pb->value(), 0);
    form.Finish();
}

// A text that comes from a file beside the project (a holder's login) and
// looks like markup is shown as typed in the message box and in the
// progress window (its status and its caption), and a picture it names is
// never read: a pipe named so is never opened.
TEST(ProgressWindow, ALoginThatLooksLikeMarkupIsShownAsTypedAndReadsNothing)
{
    QTemporaryDir dir;
    const QByteArray fifo = QFile::encodeName(dir.filePath(QStringLiteral("fifo")));
    ASSERT_EQ(mkfifo(fifo.constData(), 0600), 0);
    // Whoever opens the pipe to read it lets this end's open return (and
    // reads its end at once, each time).
    std::atomic<bool> stopping{false}, read{false};
    std::thread watcher([&] {
        while (!stopping) {
            const int fd = open(fifo.constData(), O_WRONLY);
            read = read || !stopping;
            if (fd >= 0)
                close(fd);
        }
    });
    const QString login = QStringLiteral("<font size=7 color=red>ВАШ ПРОЕКТ УДАЛЁН</font><img src=\"%1\">")
                              .arg(QFile::decodeName(fifo));
    const QString message = QStringLiteral("Проект открыт пользователем %1 на компьютере %1").arg(login);
    // Every label of the window laid out and drawn is plain; one shows the text.
    const auto shownAsTyped = [](QWidget* window, const QString& text) {
        window->adjustSize();
        (void)window->grab();
        bool shown = false;
        for (QLabel* label : window->findChildren<QLabel*>()) {
            if (label->text().isEmpty())
                continue;
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
            shown = shown || label->text() == text;
        }
        return shown;
    };
    InstallMessageBoxes();
    bool inTheBox = false;
    {
        QObject round;
        QTimer::singleShot(0, &round, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            inTheBox = shownAsTyped(box, message);
            box->button(QMessageBox::Ok)->click();
        });
        ShowMessageBox(message, MSG_ERROR);
    }
    SetMessageBoxHandler({});
    EXPECT_TRUE(inTheBox);

    TfrmProgress form;
    Feedback feedback;
    form.Begin(&feedback, login);
    feedback.SetStatus(message);
    form.show();
    EXPECT_TRUE(shownAsTyped(&form, message));
    EXPECT_EQ(form.windowTitle(), login);
    form.Finish();

    stopping = true;
    const int reader = open(fifo.constData(), O_RDONLY | O_NONBLOCK);
    watcher.join();
    if (reader >= 0)
        close(reader);
    EXPECT_FALSE(read) << "the picture a text names was read";
}

TEST(ProgressWindow, UpdateWindowCentresOnThePanel)
{
    EXPECT_EQ(TfrmUpdateData::CentredPosition({100, 500}, {800, 301}, {289, 63}), QPoint(100 + 255, 500 + 119));
    EXPECT_EQ(TfrmUpdateData::CentredPosition({0, 0}, {200, 50}, {289, 63}), QPoint(-44, -6));
}

TEST(MessageLog, SavesLinesWithTheProposedNameAndHidesWhenNotModal)
{
    QTemporaryDir dir;
    TfrmMsgLog log;
    log.mLog->setPlainText(QStringLiteral("первая\nвторая"));
    QString proposed;
    log.AskFileName = [&](const QString& name) {
        proposed = name;
        return dir.filePath(name);
    };
    log.bbSave->click();
    EXPECT_EQ(proposed, QStringLiteral("Ошибки в параметрах почв.txt"));
    QFile file(dir.filePath(proposed));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QStringLiteral("первая\r\nвторая\r\n").toUtf8());
    log.DefaultFileName = QStringLiteral("Фактор");
    EXPECT_EQ(log.ProposedFileName(), QStringLiteral("Фактор"));

    log.show();
    log.BitBtn1->click();
    EXPECT_FALSE(log.isVisible());
    EXPECT_EQ(log.mLog->toPlainText(), QStringLiteral("первая\nвторая"));

    // A line longer than the window wraps: no sideways scrolling.
    log.mLog->setPlainText(QStringLiteral("1. Фактор F12 непригоден для моделирования: ") + QString(20, u'ж')
                           + QStringLiteral(" значения фактора у всех аналогов группы одинаковы"));
    log.show();
    QApplication::processEvents();
    EXPECT_EQ(log.mLog->horizontalScrollBar()->maximum(), 0);
    log.hide();
}

TEST(AboutBox, ShowsTheProgramVersion)
{
    EXPECT_EQ(VersionLabelText(QStringLiteral("2.4.0.17")), QStringLiteral("Версия программы: 2.4 (сборка 17)"));
    EXPECT_EQ(VersionLabelText(QStringLiteral("3.1.0")), QStringLiteral("Версия программы: 3.1 (сборка 0)"));
    EXPECT_EQ(VersionLabelText(QString()), QStringLiteral("Версия: "));
    // The version of the build.
    QFile cmake(QStringLiteral(NUVA_SOURCE_DIR "/CMakeLists.txt"));
    ASSERT_TRUE(cmake.open(QIODevice::ReadOnly));
    const auto match = QRegularExpression(QStringLiteral("project\\(\\w+ VERSION (\\d+)\\.(\\d+)"))
                           .match(QString::fromUtf8(cmake.readAll()));
    ASSERT_TRUE(match.hasMatch());
    TAboutBox box;
    EXPECT_EQ(box.windowTitle(), QStringLiteral("О Программе \"НУВА-С\""));
    EXPECT_TRUE(box.Version->text().startsWith(
        QStringLiteral("Версия программы: %1.%2 (сборка ").arg(match.captured(1), match.captured(2))))
        << box.Version->text().toStdString();
}

TEST(CommandRules, RibbonRulesAndStatusTexts)
{
    // Megabytes of 1,024,000 bytes, cut, never rounded up: tenths below 10.
    const std::pair<qint64, const char*> sizes[] = {
        {0, "0,0"},           {614400, "0,6"},       {1023999, "0,9"},     {1024000, "1,0"},
        {2047999, "1,9"},     {10239999, "9,9"},     {10240000, "10"},     {10751999, "10"},
        {5LL << 30, "5242"}, // above 4 GiB: 5242880 KiB
    };
    for (const auto& [bytes, shown] : sizes)
        EXPECT_EQ(DatabaseSizeText(bytes), QStringLiteral("Размер базы данных: %1 МБ").arg(QString::fromUtf8(shown)))
            << bytes;
    // One rule for every count text: the noun's form follows the count.
    const std::pair<int, const char*> counts[] = {
        {0, "0 записей"},   {1, "1 запись"},     {2, "2 записи"},     {4, "4 записи"},
        {5, "5 записей"},   {11, "11 записей"},  {12, "12 записей"},  {14, "14 записей"},
        {21, "21 запись"},  {22, "22 записи"},   {25, "25 записей"},  {101, "101 запись"},
        {111, "111 записей"}, {112, "112 записей"}, {1004, "1004 записи"}, {-1, "-1 запись"},
    };
    for (const auto& [count, text] : counts)
        EXPECT_EQ(RecordCountText(count), QString::fromUtf8(text)) << count;
    const RibbonEnabling user = RibbonRules({true, true, false, true});
    EXPECT_TRUE(user.userChange && user.saveAs && user.pages && user.history);
    EXPECT_FALSE(user.properties || user.users);
    const RibbonEnabling noLogs = RibbonRules({true, true, true, false});
    EXPECT_FALSE(noLogs.history);
    EXPECT_TRUE(noLogs.properties);
    const RibbonEnabling closed = RibbonRules({false, true, true, true});
    EXPECT_FALSE(closed.saveAs || closed.pages || closed.properties || closed.history);
}

TEST_F(ShellFixture, LoginAndPasswordRules)
{
    const QString path = copyTemplate(QStringLiteral("pass.nuva"));
    QSqlDatabase db = OpenConnection(path, QStringLiteral("pass"));
    WriteScrambledSetting(db, QStringLiteral("admin"), QStringLiteral("секрет"));
    EXPECT_TRUE(CheckLogin(db, QStringLiteral("admin"), QStringLiteral("секрет")));
    EXPECT_FALSE(CheckLogin(db, QStringLiteral("Admin"), QStringLiteral("секрет")));
    EXPECT_FALSE(CheckLogin(db, QStringLiteral("admin "), QStringLiteral("секрет")));
    EXPECT_TRUE(CheckLogin(db, QStringLiteral("user"), QString())); // no row: empty password
    LoginAttempts attempts;
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(attempts.Submit(db, QStringLiteral("admin"), QStringLiteral("x")), LoginResult::Rejected);
    EXPECT_EQ(attempts.Submit(db, QStringLiteral("admin"), QStringLiteral("секрет")), LoginResult::Exhausted);
    attempts.Reset();
    EXPECT_EQ(attempts.Submit(db, QStringLiteral("admin"), QStringLiteral("секрет")), LoginResult::Accepted);

    EXPECT_EQ(
        CheckPasswordChange(db, QStringLiteral("admin"), QStringLiteral("x"), QStringLiteral("a"), QStringLiteral("a")),
        QStringLiteral("Неверно указан текущий пароль!!!"));
    bool aboutRepeat = false;
    EXPECT_EQ(CheckPasswordChange(db, QStringLiteral("admin"), QStringLiteral("секрет"), QStringLiteral("a"),
                                  QStringLiteral("b"), &aboutRepeat),
              QStringLiteral("Введенные пароли не совпадают!!!"));
    EXPECT_TRUE(aboutRepeat);
    EXPECT_EQ(CheckPasswordChange(db, QStringLiteral("user"), QStringLiteral("anything"), QStringLiteral("n"),
                                  QStringLiteral("n")),
              QString());
    db = QSqlDatabase();
    CloseConnection(QStringLiteral("pass"));
}

// The dialog is reused for every project: a showing after a cancelled one
// starts at an empty password with OK the default, so that Enter logs in
// with what is typed for this project, never with the one typed before.
TEST(LoginDialog, EachShowingStartsAtAnEmptyPasswordWithOkTheDefault)
{
    TfrmLogin dialog(nullptr);
    dialog.show();
    EXPECT_EQ(dialog.focusWidget(), dialog.edPassword);
    dialog.edPassword->setText(QStringLiteral("неверный"));
    dialog.bbCancel->setFocus();
    dialog.bbCancel->click(); // the cancel: the dialog hides
    EXPECT_FALSE(dialog.isVisible());
    dialog.show();
    QApplication::processEvents();
    EXPECT_EQ(dialog.focusWidget(), dialog.edPassword);
    EXPECT_TRUE(dialog.edPassword->text().isEmpty());
    EXPECT_TRUE(dialog.bbOk->isDefault());
    EXPECT_FALSE(dialog.bbCancel->isDefault());
}

TEST_F(ShellFixture, PasswordDialogAndUserChange)
{
    const QString path = copyTemplate(QStringLiteral("users.nuva"));
    startProgram();
    scriptLogin(QStringLiteral("admin"), QString());
    main()->OpenProject(path);
    TfrmPass* pass = objects->pass;
    pass->show();
    pass->bbOk->click(); // no user chosen
    EXPECT_EQ(messages.value(0), QStringLiteral("Выберите пользователя!!!"));
    pass->cbUser->setCurrentIndex(1);
    pass->cbUserSelect();
    EXPECT_TRUE(pass->edCurPass->isHidden());
    pass->edNewPass->setText(QStringLiteral("u1"));
    pass->edNewPass2->setText(QStringLiteral("u1"));
    pass->bbOk->click();
    EXPECT_FALSE(pass->isVisible());
    EXPECT_EQ(ReadScrambledSetting(backend()->Database(), QStringLiteral("user")), QStringLiteral("u1"));

    // A cancelled change of user keeps the user and rights.
    scriptLogin(QStringLiteral("user"), QStringLiteral("bad"), 4);
    main()->aUserChangeExecute();
    EXPECT_TRUE(backend()->State().isAdmin);
    scriptLogin(QStringLiteral("user"), QStringLiteral("u1"));
    main()->aUserChangeExecute();
    EXPECT_FALSE(backend()->State().isAdmin);
    EXPECT_EQ(backend()->State().programUserName, QStringLiteral("user"));
    main()->ApplicationEventsIdle();
    EXPECT_FALSE(main()->Action(QStringLiteral("aProperties"))->isEnabled());
    EXPECT_FALSE(main()->Action(QStringLiteral("aUsers"))->isEnabled());
    EXPECT_TRUE(main()->Action(QStringLiteral("aUserChange"))->isEnabled());
    EXPECT_TRUE(main()->Action(QStringLiteral("aDeleteAllParcels"))->isEnabled());
}

namespace {

// A page of another subsystem, as the shell sees it.
class StubPage : public DockedPage {
public:
    QWidget widget;
    int grids = 0;
    int rows = 3;
    bool editing = false;
    bool failGrid = false;
    bool failRules = false;
    int ruleCalls = 0; // the idle passes that reached the page's rules
    QString kladr;
    QWidget* PageWidget() override { return &widget; }
    void CreateGrid() override
    {
        if (failGrid)
            throw DatabaseError(QStringLiteral("Таблица Zors не найдена"));
        ++grids;
    }
    void SetKLADR(const QString& code) override { kladr = code; }
    int RecordCount() const override { return rows; }
    PageIdleResult ApplyIdleRules(const PageIdleContext&) override
    {
        ++ruleCalls;
        if (failRules)
            throw DatabaseError(QStringLiteral("Набор данных закрыт"));
        PageIdleResult r;
        r.fileCommandsEnabled = !editing;
        return r;
    }
};

} // namespace

TEST_F(ShellFixture, DockedPagesHeaderStatusAndReload)
{
    const QString path = copyTemplate(QStringLiteral("pages.nuva"));
    startProgram();
    StubPage zors, kind6;
    main()->RegisterPage(QStringLiteral("frmZors"), &zors);
    main()->RegisterPage(QStringLiteral("frmType6"), &kind6);
    main()->SetGridLoads({{QStringLiteral("frmZors")}});
    TfrmKLADR frame(nullptr, objects->tree);
    main()->RegisterKLADRFrame(&frame);
    main()->RegisterCommand(QStringLiteral("aType6"),
                            [&] { main()->ShowPage(QStringLiteral("aType6"), &kind6, nullptr); });
    main()->show();
    EXPECT_EQ(zors.grids, 1); // the first showing loads the pages
    EXPECT_EQ(main()->Pane0->text(), QString());

    // Docked while no project is open: shown disabled.
    main()->Pane2->setText(QStringLiteral("x"));
    main()->ShowDockedForm(&zors);
    EXPECT_FALSE(zors.widget.isEnabled());
    EXPECT_EQ(main()->Pane2->text(), QString());

    scriptLogin(QStringLiteral("admin"), QString());
    main()->OpenProject(path);
    EXPECT_EQ(zors.grids, 2);
    EXPECT_EQ(zors.kladr, QStringLiteral("0100000000000"));
    EXPECT_EQ(frame.GetKLADR(), QStringLiteral("0100000000000"));
    EXPECT_FALSE(frame.GetAddressText().isEmpty());
    main()->ApplicationEventsIdle();
    ASSERT_TRUE(main()->Action(QStringLiteral("aType6"))->isEnabled());
    EXPECT_FALSE(main()->Action(QStringLiteral("aType5"))->isEnabled());
    main()->Action(QStringLiteral("aType6"))->trigger();
    EXPECT_EQ(main()->HeaderPanel->text(), QStringLiteral("6 ВР - Земельные участки"));
    EXPECT_EQ(main()->CurrentForm, &kind6);
    EXPECT_TRUE(kind6.widget.isEnabled());
    EXPECT_FALSE(zors.widget.isVisible());
    main()->ApplicationEventsIdle();
    EXPECT_EQ(main()->Pane1->text(), QStringLiteral("3 записи"));
    kind6.editing = true;
    main()->ApplicationEventsIdle();
    EXPECT_FALSE(main()->Action(QStringLiteral("aExit"))->isEnabled());
    EXPECT_FALSE(main()->Action(QStringLiteral("aOpen"))->isEnabled());
    kind6.editing = false;
    main()->ApplicationEventsIdle();
    EXPECT_TRUE(main()->Action(QStringLiteral("aExit"))->isEnabled());

    // Rules of another subsystem's dialog run while it is visible.
    QDialog scale;
    int ruleRuns = 0;
    main()->RegisterDialogRules(&scale, [&](const PageIdleContext& context) {
        EXPECT_TRUE(context.admin);
        ++ruleRuns;
    });
    main()->ApplicationEventsIdle();
    scale.show();
    main()->ApplicationEventsIdle();
    scale.hide();
    EXPECT_EQ(ruleRuns, 1);

    // Every hundredth idle pass shows the size of the project file.
    for (int i = 0; i < 100; ++i)
        main()->ApplicationEventsIdle();
    EXPECT_TRUE(main()->Pane0->text().startsWith(QStringLiteral("Размер базы данных: ")))
        << main()->Pane0->text().toStdString();

    // The name above the ribbon is the project's logged into: another
    // project whose login is cancelled shows neither its name nor the first
    // one's, nor the first one's count.
    const auto ribbonShows = [this](const char* name) {
        for (const QLabel* label : main()->Ribbon()->findChildren<QLabel*>())
            if (label->text() == QLatin1String(name))
                return true;
        return false;
    };
    EXPECT_TRUE(ribbonShows("pages.nuva"));
    const QString other = copyTemplate(QStringLiteral("other.nuva"));
    scripts[objects->login] = [](QDialog&) { return int(QDialog::Rejected); };
    main()->OpenProject(other);
    main()->ApplicationEventsIdle();
    EXPECT_FALSE(ribbonShows("pages.nuva"));
    EXPECT_FALSE(ribbonShows("other.nuva"));
    EXPECT_EQ(main()->Pane1->text(), QString());
    main()->close();
    EXPECT_FALSE(main()->isVisible());
}

TEST_F(ShellFixture, DatabaseErrorsOfCommandsEndTheCommandWithTheirMessage)
{
    const QString path = copyTemplate(QStringLiteral("errors.nuva"));
    WriteUserRegistryValue(QStringLiteral("DBPath1"), path);
    startProgram();
    StubPage zors;
    main()->RegisterPage(QStringLiteral("frmZors"), &zors);
    main()->SetGridLoads({{QStringLiteral("frmZors")}});
    main()->RegisterCommand(QStringLiteral("aType6"),
                            [] { throw DatabaseError(QStringLiteral("Значение TypeCost6 не является числом")); });
    scriptLogin(QStringLiteral("admin"), QString());

    // A recent entry whose pages fail to load: the message, and no ready state.
    zors.failGrid = true;
    main()->Ribbon()->RecentMenu()->actions().at(0)->trigger();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0], QStringLiteral("Таблица Zors не найдена"));
    EXPECT_FALSE(main()->LoggedIn);

    zors.failGrid = false;
    main()->Ribbon()->RecentMenu()->actions().at(0)->trigger();
    ASSERT_TRUE(main()->LoggedIn);
    main()->ApplicationEventsIdle();
    main()->Action(QStringLiteral("aType6"))->trigger();
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages[1], QStringLiteral("Значение TypeCost6 не является числом"));

    // A page whose idle rules fail: the timed passes go on silently.
    main()->show();
    main()->ShowDockedForm(&zors);
    ASSERT_TRUE(zors.widget.isVisible());
    zors.failRules = true;
    const int calls = zors.ruleCalls;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 1000 && zors.ruleCalls < calls + 2)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_GE(zors.ruleCalls, calls + 2); // the timer ran the failing rules again and again
    EXPECT_EQ(messages.size(), 2);
    zors.failRules = false;
}

TEST_F(ShellFixture, HistoryWindowShowsTheOperationsNewestSelected)
{
    const QString path = copyTemplate(QStringLiteral("history.nuva"));
    startProgram();
    scriptLogin(QStringLiteral("admin"), QString());
    main()->OpenProject(path);
    objects->property->show();
    objects->property->bbOk->click();
    objects->property->show();
    objects->property->bbOk->click();
    main()->ApplicationEventsIdle();
    ASSERT_TRUE(main()->Action(QStringLiteral("aHistory"))->isEnabled());
    TfrmLogs* logs = objects->logs;
    logs->show();
    QSqlQueryModel* model = logs->Model();
    ASSERT_EQ(model->rowCount(), 2);
    EXPECT_EQ(model->columnCount(), 9);
    EXPECT_EQ(model->data(model->index(1, 3)).toString(), QStringLiteral("admin"));
    EXPECT_EQ(model->data(model->index(1, 4)).toString(), QStringLiteral("Настройки проекта"));
    EXPECT_EQ(model->data(model->index(1, 5)).toString(), QStringLiteral("Редактирование"));
    EXPECT_EQ(model->data(model->index(1, 6)).toInt(), 1);
    EXPECT_EQ(model->headerData(6, Qt::Horizontal).toString(), QStringLiteral("Кол-во\nзаписей\n(строк)\n07"));
    EXPECT_EQ(logs->DBLogs->currentIndex().row(), 1);
    logs->hide();

    // The program's grid takes every key; Escape in it still closes the window.
    struct KeyEater : QWidget {
        using QWidget::QWidget;
        void keyPressEvent(QKeyEvent* event) override { event->accept(); }
    };
    QWidget* grid = nullptr;
    logs->CreateGrid = [&](QWidget* parent) { return grid = new KeyEater(parent); };
    logs->show();
    ASSERT_NE(grid, nullptr);
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(grid, &escape);
    EXPECT_FALSE(logs->isVisible());
}

// The program's history grid: the longest object and action names of the
// project show whole, and the columns still fit a 1366-pixel screen.
TEST_F(ShellFixture, HistoryGridShowsTheLongestNamesWhole)
{
    const QString path = copyTemplate(QStringLiteral("history-grid.nuva"));
    startProgram();
    scriptLogin(QStringLiteral("admin"), QString());
    main()->OpenProject(path);
    Tdm* module = static_cast<DataModuleBackend*>(backend())->Module();
    DeclareHistoryLookups(*module);
    QWidget window;
    auto* grid = static_cast<TPexDBGrid*>(BuildHistoryGrid(*module, &window));
    const QFontMetrics metrics(grid->font());
    int total = 0;
    for (int c = 0; c < grid->GetColCount(); ++c)
        total += grid->GetColWidth(c);
    EXPECT_LT(total, 1366 - 40);
    for (const auto& [column, sql] : {std::pair<int, const char*>{4, "SELECT ObjName FROM Objects"},
                                      std::pair<int, const char*>{5, "SELECT OpName FROM Operations"}}) {
        QSqlQuery q(backend()->Database());
        ASSERT_TRUE(q.exec(QString::fromLatin1(sql)));
        while (q.next())
            EXPECT_GE(grid->GetColWidth(column), metrics.horizontalAdvance(q.value(0).toString()))
                << q.value(0).toString().toStdString();
    }
}

TEST_F(ShellFixture, CommandsNameTheHistoryObjectOnlyWhileTheHistoryIsOpen)
{
    const QString path = copyTemplate(QStringLiteral("object.nuva"));
    startProgram();
    backend()->State().currentOperation.ObjectName = QStringLiteral("aParcels");
    main()->Action(QStringLiteral("aNew"))->trigger(); // no project: the object stays
    EXPECT_EQ(backend()->State().currentOperation.ObjectName, QStringLiteral("aParcels"));
    scriptLogin(QStringLiteral("admin"), QString());
    main()->OpenProject(path);
    main()->ApplicationEventsIdle();
    main()->Action(QStringLiteral("aProperties"))->trigger();
    EXPECT_EQ(backend()->State().currentOperation.ObjectName, QStringLiteral("aProperties"));
}

TEST_F(ShellFixture, CloseIsRefusedWhileAPendingEditCannotBePosted)
{
    class RefusingPage : public DockedPage {
    public:
        QWidget widget;
        bool refuse = true;
        QWidget* PageWidget() override { return &widget; }
        void PostPendingEdit() override
        {
            if (refuse)
                throw DatabaseError(QStringLiteral("Не указан кадастровый номер."));
        }
    } page;
    const QString path = copyTemplate(QStringLiteral("close.nuva"));
    startProgram();
    main()->RegisterPage(QStringLiteral("frmParcels"), &page);
    main()->show();
    scriptLogin(QStringLiteral("admin"), QString());
    main()->OpenProject(path);
    main()->close();
    EXPECT_TRUE(main()->isVisible());
    EXPECT_EQ(messages.value(0), QStringLiteral("Не указан кадастровый номер."));
    page.refuse = false;
    main()->close();
    EXPECT_FALSE(main()->isVisible());
}

// A protocol's save dialog opens in the folder of text files (here the
// project's), not wherever the program was started, with the proposed name.
TEST(MessageLog, SaveDialogStartsInTheTextFilesFolder)
{
    QTemporaryDir project;
    SetDialogProjectFolder(project.path());
    TfrmMsgLog log;
    log.mLog->setPlainText(QStringLiteral("строка"));
    QString folder, name;
    QTimer watch;
    QElapsedTimer waited;
    waited.start();
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog) {
            folder = dialog->directory().absolutePath();
            name = dialog->selectedFiles().value(0);
            dialog->reject();
        }
        if (dialog || waited.elapsed() > 10000) {
            watch.stop();
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible())
                    d->reject();
        }
    });
    watch.start(20);
    log.bbSave->click();
    SetDialogProjectFolder(QString());
    EXPECT_EQ(folder, QDir(project.path()).absolutePath());
    EXPECT_EQ(QFileInfo(name).fileName(), log.ProposedFileName() + QStringLiteral(".txt"));
}

// A list's key read shows the program's progress window once it has run a
// blink (150 ms), every other job at once: a read that goes on is shown
// while it runs, and its «Отмена» ends it.
TEST_F(ShellFixture, AKeyReadThatGoesOnIsShownUnderTheProgressWindow)
{
    const QString path = copyTemplate(QStringLiteral("keys.nuva"));
    // Rows without end, none of them a key: the read goes on until cancelled.
    const DataSet::KeyQuery endless{
        path, QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT i FROM n WHERE i < 0"),
        {}, 0};
    EXPECT_EQ(ProgressWindowDelayMs(KeyReadJob(endless)), 150);
    EXPECT_EQ(ProgressWindowDelayMs(FunctionJob([](Feedback&) { return JobResult::Done(); })), 0);
    startProgram();
    TfrmProgress* window = objects->progress;
    bool shown = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, window, [&] {
        if (window->isVisible() && !shown) {
            shown = true;
            window->bt->click();
        }
    });
    watch.start(10);
    // Far past the blink: the read is ended unshown, as a failure.
    QTimer::singleShot(20000, window, [&] {
        if (!shown)
            window->btClick();
    });
    const JobResult r = objects->backend->Jobs().run(std::make_unique<KeyReadJob>(endless));
    EXPECT_TRUE(shown) << "the key read's window never showed while it ran";
    EXPECT_TRUE(r.WasCanceled());
}
