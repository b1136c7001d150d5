#pragma once
// The deletion of every parcel of the project («Удалить все земельные
// участки»), given by the part of the data module that owns the parcels
// (Tdm::findPart<EveryParcelDeletion>()): the shell starts it as a job and
// records it without knowing the parcels' tables.
#include <QString>
#include <memory>

class Job;

class EveryParcelDeletion {
public:
    virtual ~EveryParcelDeletion() = default;
    // A job of its own connection that deletes every parcel of the project
    // at the path, with its rows of the kinds, in one transaction: done with
    // the number deleted (int); a cancel or a failure deletes nothing.
    virtual std::unique_ptr<Job> everyParcelDeletion(const QString& projectPath) const = 0;
};
