#pragma once
// A project backend of its own: the connection and the change history with
// no datasets. The program runs on it until a full data module is wired in;
// the tests of the shell drive it directly.
#include "shell/app/ProjectBackend.h"

#include <QDateTime>

class StandaloneProjectBackend : public ProjectBackend {
public:
    explicit StandaloneProjectBackend(const QString& connectionName = QStringLiteral("project"));
    ~StandaloneProjectBackend() override;

    bool OpenDatabase(const QString& path) override;
    void CloseDatabase() override;
    bool IsConnected() const override { return connected_; }
    QSqlDatabase Database() const override;

    bool HistoryOpen() const override { return historyOpen_; }
    void ActionExecuted(const QString& actionName) override;
    void StartOperation() override;
    void FinishOperation(const QString& objectName, const QString& operationName, int count) override;
    void WriteLogRow() override;

    QString CurrentObject() const { return objectName_; }

private:
    int findId(const QString& table, const QString& progName) const;

    QString connectionName_;
    bool connected_ = false;
    bool historyOpen_ = false;
    QDateTime startTime_, endTime_;
    QString objectName_, operationName_;
    int count_ = 0;
};
