/*
 * Builds the modelling page as a hidden child of the main window and, if a factor form is given,
 * rebuilds the analogs grid whenever that form's factor columns change.
 */
#include "market_model/model/ModelPage.h"

#include "market_model/factors/formFactors.h"
#include "market_model/model/GroupAnalogsPage.h"
#include "market_model/model/ReferenceParcelPage.h"
#include "shell/forms/MainWindow.h"

TfrmParcels3St* MakeModelPage(TWndMain& main, Tdm& module, TfrmMsgLog* msgLog, TfrmFactors* factors)
{
    auto* page = new TfrmParcels3St(module, &main);
    page->MsgLog = msgLog;
    page->hide();
    if (factors)
        QObject::connect(factors, &TfrmFactors::factorColumnsChanged, page->frmAnalogs2, &TfrmAnalogs2::CreateGrid);
    return page;
}
