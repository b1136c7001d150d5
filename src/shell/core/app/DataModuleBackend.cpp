#include "shell/app/DataModuleBackend.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "platform/ErrorText.h"
#include "platform/Feedback.h"
#include "shell/Database.h"
#include "shell/hold/FileHolders.h"
#include "shell/Functions.h"
#include "shell/app/MessageBoxPrompt.h"
#include "shell/app/ProjectFiles.h"
#include "shell/hold/ProjectOwners.h"
#include "shell/app/Rights.h"
#include "shell/TableWrites.h"
#include "shell/WriteLock.h"
#include "shell/data/HistoryNames.h"
#include "shell/data/EveryParcelDeletion.h"
#include "shell/data/ProjectConversion.h"
#include "shell/data/Confirmations.h"
#include "shell/data/Tdm.h"
#include "shell/hold/HeldHandles.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QObject>

DataModuleBackend::DataModuleBackend(Tdm* module)
    : owned_(module ? nullptr : std::make_unique<Tdm>()), module_(module ? module : owned_.get()),
      prompt_(std::make_unique<MessageBoxPrompt>())
{
    if (!module_->prompt())
        module_->setPrompt(prompt_.get());
    QObject::connect(module_, &Tdm::statusText, module_, [this](const QString& text) {
        if (StatusText)
            StatusText(text);
    });
}

DataModuleBackend::~DataModuleBackend()
{
    releaseClaim();
    if (owned_)
        owned_->CloseDatabase();
    if (module_->prompt() == prompt_.get())
        module_->setPrompt(nullptr);
}

JobHost& DataModuleBackend::Jobs()
{
    return module_->jobs();
}

Session& DataModuleBackend::State()
{
    return module_->session();
}

namespace {

// What the open routine reads at once: each dataset it opens (the change
// history may be missing) as a statement that must compile against the file.
QStringList openStatements(const Tdm& module)
{
    QStringList statements;
    for (const DataSet* ds : module.dataSets()) {
        if (module.isOpenedOnDemand(ds) || ds == module.adtLogs || ds == module.adtObjects
            || ds == module.adtOperations)
            continue;
        if (!ds->tableName().isEmpty())
            statements << QStringLiteral("SELECT * FROM \"%1\"").arg(ds->tableName());
        else if (!ds->sql().isEmpty())
            statements << ds->sql();
    }
    return statements;
}

// The logs of other files the opens off the window thread (Save As, a new
// project, compaction, the conversion) set aside, told as the open routine
// tells its own.
void tellLogsSetAsideAtOpen()
{
    for (const QString& told : TakeLogsSetAsideAtOpen())
        ShowMessageBox(told, MSG_INFO);
}

// The open's cancel while it waits (for another copy's turn, for an answer).
struct OpenCanceled { };

QString alreadyOpenQuestion(const QString& path, const QList<ProjectOwner>& others)
{
    return QStringLiteral("Проект %1 уже открыт в другой программе:\n%2\n\nЕсли одни и те же данные изменить в обеих "
                          "программах, сохранится изменение, сделанное последним. Файл открытого проекта нельзя "
                          "заменять копированием поверх него (например, восстанавливая резервную копию): журнал "
                          "изменений той программы был бы применён к новому содержимому. Открыть проект?")
        .arg(QDir::toNativeSeparators(path), ProjectOwnersText(others));
}

// A connection of the open's own that may write, made and closed: the
// project's token renewed (shell/hold/ProjectLog.h).
void renewTokenAtOpen(const QString& path, Feedback& feedback)
{
    static QAtomicInt counter;
    const QString connection = QStringLiteral("open-token-%1").arg(counter.fetchAndAddRelaxed(1));
    feedback.SetStatus(QStringLiteral("Открытие проекта"));
    // Another program's write lock is waited for as long as an open waits;
    // past that the project opens all the same, and a later commit renews
    // the token where the log does not say whose it is (LogCommitted).
    const LockWaitBound bound(BusyTimeoutMs());
    OpenConnection(path, connection); // a failure drops the connection and throws
    CloseConnection(connection);
}

} // namespace

std::unique_ptr<Job> MakeProjectOpenJob(const QString& path, const Tdm& module)
{
    return std::make_unique<FunctionJob>([path, statements = openStatements(module)](Feedback& feedback) {
        const bool mayWrite = ReadOnlyReason(path).isEmpty();
        const auto ask = [&feedback](const QString& question) {
            const std::optional<bool> yes
                = AskOnWindowThread(feedback, [question] { return ShowMessageBox(question, MSG_QUESTION) == IDYES; });
            if (!yes)
                throw OpenCanceled();
            return *yes;
        };
        bool waitShown = false;
        const auto waiting = [&] {
            if (!std::exchange(waitShown, true))
                feedback.SetStatus(QStringLiteral("Проект открывает другая копия программы…"));
            if (feedback.IsCanceled())
                throw OpenCanceled();
        };
        try {
            // The file held, and the log beside it judged (the user asked
            // where the files cannot tell whose it is), once another copy's
            // open under way has done so: who else has it is looked at then.
            feedback.SetStatus(QStringLiteral("Открытие проекта"));
            PreparedOpen prepared;
            prepared.opening.reset(new ProjectOpening(path, mayWrite, ask, waiting)); // the place noted is this one
            const ProjectOpening::InForce inForce(*prepared.opening);
            if (mayWrite) {
                // Another copy of the program on the same project: both may
                // change it (each change waits for the other's to end), but
                // the user should know before changing anything.
                const QList<ProjectOwner> others = OtherProjectOwners(path);
                if ((prepared.opening->held().underThisName || !others.isEmpty())
                    && !ask(alreadyOpenQuestion(path, others)))
                    return JobResult::Done(PreparedOpen());
            }
            // The file is checked before the open writes anything into it.
            feedback.SetStatus(QStringLiteral("Проверка файла проекта"));
            CheckDatabaseFile(path, statements, &feedback);
            if (mayWrite && !feedback.IsCanceled()) {
                // A project that lacks any number check is converted.
                prepared.converted = BringProjectToCurrentFormat(path, &feedback);
                // A gone copy's log still beside the file goes into it
                // through a private copy that passes SQLite's check, or is
                // set aside; the gone copy's owner file, which tells a plain
                // crash, goes only then.
                if (prepared.opening->held().logToInspect && QFileInfo(path + QStringLiteral("-wal")).size() > 0)
                    feedback.SetStatus(QStringLiteral("Применение журнала изменений копии программы, завершившейся "
                                                      "не закрыв проект"));
                TakeInGoneCopysLog(path);
                ForgetGoneCopies(path);
                // The program's first connection that may write renews the
                // project's token here, not on the window thread: a wait for
                // another program's write lock is the job's, shown naming
                // who holds the project and ended by «Отмена».
                if (!feedback.IsCanceled())
                    renewTokenAtOpen(path, feedback);
            }
            if (feedback.IsCanceled())
                return JobResult::Canceled();
            return JobResult::Done(prepared);
        } catch (const OpenCanceled&) {
            return JobResult::Canceled();
        } catch (const DatabaseError& e) {
            return feedback.IsCanceled() ? JobResult::Canceled() : JobResult::Failed(e.text);
        }
    });
}

bool DataModuleBackend::OpenDatabase(const QString& typed)
{
    // The file itself is opened, under its own name, whatever link names it.
    QString refusal;
    tellLogsSetAsideAtOpen();
    const QString path = ProjectFileToOpen(typed, &refusal);
    if (!refusal.isEmpty()) {
        ShowMessageBox(refusal, MSG_ERROR);
        return false;
    }
    if (!QFileInfo(path).isFile())
        return false; // the caller tells the user (the recent list offers to forget the name)
    try {
        // Everything up to the window's connection runs as one job: a
        // refusal, a cancel or the user's "no" leaves the open project as it
        // was.
        const JobResult result
            = module_->jobs().run(MakeProjectOpenJob(path, *module_), QStringLiteral("Открытие проекта"));
        tellLogsSetAsideAtOpen();
        if (result.WasCanceled())
            return false;
        if (!result.Succeeded())
            throw DatabaseError(result.error);
        const PreparedOpen prepared = result.Value<PreparedOpen>();
        if (!prepared.opening)
            return false; // the user chose not to open it beside another program
        // The news of the conversion's commit is delivered at once, while
        // the pages show the project open before (it names another file); no
        // view reads the converted project before its login in any case
        // (its datasets open at OpenViews).
        QCoreApplication::sendPostedEvents(&TableWrites::instance(), QEvent::MetaCall);
        if (!prepared.converted.isEmpty())
            ShowMessageBox(prepared.converted, MSG_INFO);
        releaseClaim();
        Session& s = module_->session();
        s.projectFolder = path.left(path.lastIndexOf(QLatin1Char('/')) + 1);
        s.projectFileName = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
        // The file only: its views are opened by OpenViews, after the login.
        // Its connection is the open's last step, under the same hold.
        bool opened = false;
        {
            const ProjectOpening::InForce inForce(*prepared.opening);
            opened = module_->OpenProjectFile();
        }
        if (StatusText)
            StatusText(QString());
        if (opened && IsReadOnly()) {
            const QString reason = ReadOnlyReason(path);
            ShowMessageBox(QStringLiteral("Проект %1 открыт только для чтения (%2): изменить его нельзя.")
                               .arg(QDir::toNativeSeparators(path),
                                    reason.isEmpty() ? QStringLiteral("нет прав на запись") : reason),
                           MSG_INFO);
        }
        if (opened && !IsReadOnly()) {
            const QString unclaimed = ClaimProject(path);
            claimed_ = path;
            if (!unclaimed.isEmpty())
                ShowMessageBox(unclaimed, MSG_INFO);
        }
        return opened;
    } catch (const DatabaseError& e) {
        ShowMessageBox(e.text, MSG_ERROR);
    } catch (const std::exception& e) {
        ShowMessageBox(QString::fromUtf8(e.what()), MSG_ERROR);
    }
    return false;
}

void DataModuleBackend::CloseDatabase()
{
    module_->CloseDatabase();
    releaseClaim();
    tellLogsSetAsideAtOpen();
    // Another file was put under the project's name while it was open, and
    // its log could not be taken into the file that moved: the log is kept
    // aside, never left to be replayed into the file now under the name.
    for (const LogSetAside& log : TakeLogsSetAside()) {
        const QString name = QDir::toNativeSeparators(log.name);
        if (log.aside.isEmpty())
            ShowMessageBox(QStringLiteral("Пока проект %1 был открыт, под его именем оказался другой файл. Журнал "
                                          "изменений прежнего файла отложить не удалось (%2): переместите файл %3 в "
                                          "другую папку, прежде чем открывать проект.")
                               .arg(name, SystemErrorText(log.error), QDir::toNativeSeparators(log.name + "-wal")),
                           MSG_ERROR);
        else
            ShowMessageBox(QStringLiteral("Пока проект %1 был открыт, под его именем оказался другой файл (например, "
                                          "восстановленный из резервной копии). Журнал изменений прежнего файла к "
                                          "нему не относится: он не применён и сохранён как %2 (в нём могут быть "
                                          "последние изменения проекта).")
                               .arg(name, QDir::toNativeSeparators(log.aside)),
                           MSG_INFO);
    }
}

void DataModuleBackend::releaseClaim()
{
    if (!claimed_.isEmpty())
        ReleaseProject(claimed_);
    claimed_.clear();
}

bool DataModuleBackend::OpenViews()
{
    if (!module_->hasConnection())
        return false;
    try {
        module_->OpenDataSets();
        return true;
    } catch (const DatabaseError& e) {
        ShowMessageBox(e.text, MSG_ERROR);
    } catch (const std::exception& e) {
        ShowMessageBox(QString::fromUtf8(e.what()), MSG_ERROR);
    }
    CloseDatabase();
    return false;
}

bool DataModuleBackend::IsConnected() const
{
    return module_->hasConnection();
}

bool DataModuleBackend::IsReadOnly() const
{
    return module_->hasConnection() && IsReadOnlyConnection(module_->database());
}

QSqlDatabase DataModuleBackend::Database() const
{
    return module_->hasConnection() ? module_->database() : QSqlDatabase();
}

bool DataModuleBackend::HistoryOpen() const
{
    return module_->hasConnection() && module_->adtLogs->isActive();
}

void DataModuleBackend::ActionExecuted(const QString& actionName)
{
    if (!module_->adtObjects->isActive() || !module_->adtLogs->isActive())
        return;
    if (module_->adtObjects->locate(QStringLiteral("ProgName"), {actionName}))
        module_->session().currentOperation.ObjectName = actionName;
}

void DataModuleBackend::StartOperation()
{
    module_->session().currentOperation.Start(NowTDateTime());
}

void DataModuleBackend::FinishOperation(const QString& objectName, const QString& operationName, int count)
{
    module_->session().currentOperation.Finish(objectName, operationName, 0, 0, count);
}

void DataModuleBackend::WriteLogRow()
{
    module_->session().currentOperation.WriteLogRow();
}

QString DataModuleBackend::DeleteAllParcels(const std::function<JobResult(std::unique_ptr<Job>)>& run)
{
    const QString refusal = ChangeRefusal(module_->session(), Database());
    if (!refusal.isEmpty())
        return refusal;
    const EveryParcelDeletion* deletion = module_->findPart<EveryParcelDeletion>();
    if (!deletion)
        throw DatabaseError(QStringLiteral("Удаление земельных участков недоступно: подсистема земельных участков не "
                                           "подключена"));
    StartOperation();
    std::unique_ptr<Job> job = deletion->everyParcelDeletion(Database().databaseName());
    const JobResult result = run ? run(std::move(job)) 
                                          : module_->jobs().run(std::move(job), QStringLiteral("Удалить все земельные участки"));
    if (result.WasCanceled())
        return {};
    if (!result.Succeeded())
        throw DatabaseError(result.error);
    FinishOperation(QStringLiteral("aDeleteAllParcels"), HistoryOp::DeleteAll, result.Value<int>());
    return {};
}

void DataModuleBackend::SetAddressLookup(std::function<QString(const QString& code)> lookup)
{
    module_->addressByCode = std::move(lookup);
}

bool DataModuleBackend::PopupCommandsEnabled() const
{
    return module_->PopupCommandsEnabled();
}

QString DataModuleBackend::CurrentCadastralNumber() const
{
    try {
        return module_->currentCadastralNumber();
    } catch (...) {
        return QString();
    }
}

void DataModuleBackend::SetDisplayFormats()
{
    if (!module_->isConnected())
        return;
    const CostDisplayFormats formats = MakeCostDisplayFormats(module_->database(), false);
    module_->setCostFormats(formats.specificValue, formats.cost);
}

void DataModuleBackend::SettingsChanged()
{
    if (module_->adtProjectData->isActive())
        module_->adtProjectData->requery();
}

QString DataModuleBackend::SettingRefusal(const QString& key, const QString& value) const
{
    for (const auto& part : module_->parts())
        if (QString refusal = part->settingRefusal(Database(), key, value); !refusal.isEmpty())
            return refusal;
    return {};
}

bool DataModuleBackend::SettingsStored(const QSqlDatabase& db, const QStringList& changedKeys, QStringList& lines)
{
    bool changed = false;
    for (const auto& part : module_->parts())
        changed = part->settingsStored(db, changedKeys, lines) || changed;
    return changed;
}

std::vector<StoredResults> DataModuleBackend::StaleResults(const QStringList& changedKeys) const
{
    std::vector<StoredResults> stale;
    for (const auto& part : module_->parts())
        for (StoredResults& results : part->storedResults())
            if (std::any_of(results.settings.begin(), results.settings.end(),
                               [&](const QString& key) { return changedKeys.contains(key); }))
                stale.push_back(std::move(results));
    return stale;
}

DependentReset DataModuleBackend::ResultsReset(const QString& resultsId) const
{
    return module_->resetOf(resultsId);
}

bool DataModuleBackend::ResultsStored(const QString& resultsId) const
{
    const StoredResults* results = module_->findResults(resultsId);
    return results && ::ResultsStored(module_->handle(), *results);
}

void DataModuleBackend::PostPendingEdits()
{
    Tdm& d = *module_;
    std::vector<DataSet*> edited{d.adtProjectData};
    for (const auto& part : d.parts())
        for (DataSet* ds : part->editedDataSets())
            edited.push_back(ds);
    for (DataSet* ds : edited)
        if (ds->isActive() && ds->state() != DataSetState::Browse)
            ds->post();
}

DataSet* DataModuleBackend::FindDataSet(const QString& name) const
{
    for (DataSet* ds : module_->dataSets())
        if (ds->name() == name)
            return ds;
    return nullptr;
}
