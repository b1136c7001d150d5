/*
 * Hands a dataset to the grid's model and turns the dataset's signals into updates of the grid.
 * The model keeps the dataset, so the queries here ask it. The link holds the signal connections
 * and drops them before another dataset comes in and on its own destruction.
 */
#include "grid/PexDataLink.h"

#include "grid/PexDBGrid.h"
#include "grid/PexTableModel.h"
#include "shell/data/DataSet.h"

TPexDataLink::TPexDataLink(TPexDBGrid* grid, TPexTableModel* model) : QObject(nullptr), Grid(grid), model_(model)
{ }

TPexDataLink::~TPexDataLink()
{
    Disconnect();
}

void TPexDataLink::Disconnect()
{
    for (auto& c : connections_)
        QObject::disconnect(c);
    connections_.clear();
}

void TPexDataLink::SetDataSet(DataSet* dataSet)
{
    Disconnect();
    // The model first: it has its rows when the grid follows the record.
    model_->SetDataSet(dataSet);
    if (dataSet == nullptr)
        return;
    connections_.push_back(connect(dataSet, &DataSet::currentChanged, this, [this, dataSet] {
        // A move made while controls are disabled does not reach the grid here.
        if (!dataSet->controlsDisabled())
            Grid->SyncCurrentFromDataSet();
    }));
    connections_.push_back(connect(dataSet, &DataSet::stateChanged, this, [this] { Grid->Invalidate(); }));
    // A destroyed dataset takes its connections with it, leaving just stale handles to drop.
    connections_.push_back(connect(dataSet, &QObject::destroyed, this, [this] { connections_.clear(); }));
}

DataSet* TPexDataLink::GetDataSet() const
{
    return model_->GetDataSet();
}

bool TPexDataLink::Active() const
{
    return model_->Active();
}

int TPexDataLink::RecordCount() const
{
    return model_->RecordCount();
}

int TPexDataLink::ActiveRecord() const
{
    DataSet* dataSet = GetDataSet();
    if (!Active() || dataSet->isEmpty())
        return -1;
    return dataSet->currentRow();
}

void TPexDataLink::Edit()
{
    DataSet* dataSet = GetDataSet();
    if (Active() && dataSet->state() == DataSetState::Browse)
        dataSet->edit();
}
