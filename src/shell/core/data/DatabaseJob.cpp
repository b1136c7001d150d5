#include "shell/data/DatabaseJob.h"

#include <QThread>
#include <atomic>

QString DatabaseJob::UniqueConnectionName()
{
    static std::atomic<quint64> counter{0};
    return QStringLiteral("job-%1-%2")
        .arg(QString::number(reinterpret_cast<quintptr>(QThread::currentThreadId())), QString::number(++counter));
}

JobResult DatabaseJob::Run(Feedback& feedback)
{
    struct Closer {
        QString name;
        ~Closer() { CloseConnection(name); }
    } closer{UniqueConnectionName()};
    QSqlDatabase db = OpenConnection(path_, closer.name, mode_);
    return RunOn(db, feedback);
}
